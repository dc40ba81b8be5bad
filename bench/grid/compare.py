#!/usr/bin/env python3
"""The grid editor against LibreOffice on a sheet of 100,000 rows by 26
columns holding 200,000 formulas, at 1920 x 1080, in one run:

  first paint  ours: sheet_grid FILE --png (open as the application does,
               tiles built, formulas shown worked out, the grid painted);
               peer: soffice --headless --convert-to pdf of page 1
               (goal: ours at most 0.2 of the peer's time)
  frames       ours: sheet_grid FILE --frames, from a scroll step to the
               painted grid: wheel steps to the last row, page steps, jumps
               to the end and back (goal p99 <= 8 ms, none over 16.7 ms);
               the peer is the headless build: no frames to compare
  memory       ours: peak resident memory through the open and the scroll;
               peer: peak of the conversion (goal: ours at most 0.8 of it,
               scrolling adding under 5 MiB)

Usage: compare.py --tool build/bench/tools/sheet_grid [--runs N] [--rows N] [--cores LIST]
(--cores runs ours and the peer on the same cores, as taskset -c LIST.)
Needs soffice (libreoffice-calc-nogui, installed by scripts/install-deps.sh).
The machine may be shared: the load average is printed with the figures.
Exits with 1 when a frame took over 16.7 ms.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time


def make_sheet(path, rows):
    """24 number columns, then two formulas a row: a sum and one reading it."""
    with open(path, "w") as f:
        for r in range(1, rows + 1):
            numbers = [str((r * 7 + c * 13) % 1000) for c in range(24)]
            f.write(",".join(numbers) + f",=SUM(A{r}:X{r}),=Y{r}*2-A{r}\n")


def run(command, **kwargs):
    """Runs the command; answers (wall seconds, peak resident MiB of it and the
    children it waited for, stdout)."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, **kwargs)
    out = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{command[0]} failed with {os.waitstatus_to_exitcode(status)}")
    return wall, usage.ru_maxrss / 1024, out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--rows", type=int, default=100000)
    parser.add_argument("--cores", help="run both on these cores (taskset -c)")
    args = parser.parse_args()
    pinned = ["taskset", "-c", args.cores] if args.cores else []
    if not shutil.which("soffice"):
        raise SystemExit("soffice is missing (package libreoffice-calc-nogui)")

    work = tempfile.mkdtemp(prefix="grid-bench-")
    over = 0
    try:
        sheet = os.path.join(work, "sheet.csv")
        make_sheet(sheet, args.rows)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        profile = "file://" + os.path.join(work, "lo-profile")
        pdf_filter = 'pdf:calc_pdf_Export:{"PageRange":{"type":"string","value":"1"}}'
        peer = pinned + ["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to", pdf_filter,
                "--outdir", os.path.join(work, "pdf"), sheet]
        run(peer)  # the profile is made once, outside the timing

        ours_paint, peer_paint, peer_memory = [], [], []
        for _ in range(args.runs):
            seconds, _, _ = run(pinned + [args.tool, sheet, "--size", "1920x1080", "--png",
                                          os.path.join(work, "shot.png")], env=env)
            ours_paint.append(seconds)
            seconds, peak, _ = run(peer)
            peer_paint.append(seconds)
            peer_memory.append(peak)
        _, ours_peak, out = run(pinned + [args.tool, sheet, "--size", "1920x1080", "--frames"], env=env)

        load = os.getloadavg()
        where = f"; on cores {args.cores}" if args.cores else ""
        print(f"sheet {args.rows} x 26, {2 * args.rows} formulas; load average {load[0]:.2f} {load[1]:.2f} "
              f"{load[2]:.2f}{where}")
        ours = statistics.median(ours_paint)
        theirs = statistics.median(peer_paint)
        print(f"first paint  ours {ours:.2f} s  soffice {theirs:.2f} s  ratio {ours / theirs:.2f} (goal <= 0.2)")
        print(out.strip())
        growth = float(re.search(r"scroll growth ([0-9.]+)", out).group(1))
        theirs_memory = statistics.median(peer_memory)
        print(f"peak memory  ours {ours_peak:.0f} MiB  soffice {theirs_memory:.0f} MiB  "
              f"ratio {ours_peak / theirs_memory:.2f} (goal <= 0.8); scrolling added {growth:.1f} MiB (goal < 5)")
        over = int(re.search(r"over 16.7 ms (\d+)", out).group(1))
        if over:
            print(f"frames over 16.7 ms: {over} (goal: none)")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if over else 0


if __name__ == "__main__":
    raise SystemExit(main())
