#!/usr/bin/env python3
"""The grid editor against LibreOffice on a sheet of 100,000 rows by 26
columns holding 200,000 formulas, at 1920 x 1080, in one run:

  first paint  ours: sheet_grid FILE --png (open as the application does,
               tiles built, formulas shown worked out, the grid painted);
               peer: soffice --headless --convert-to pdf of page 1
               (goal: ours at most 0.2 of the peer's time)
  frames       ours: sheet_grid FILE --frames, from a scroll step to the
               painted grid: wheel steps to the last row, page steps, jumps
               to the end and back (goal p99 <= 8 ms, none over 16.7 ms
               in our time: the GUI thread's own work, its sleeping and its
               waiting for a processor behind our own threads; frames over
               16.7 ms in wall time, which also wait behind other
               programs, are printed beside); the peer is the headless
               build: no frames to compare
  memory       ours: peak resident memory through the open and the scroll;
               peer: peak of the conversion (goal: ours at most 0.8 of it,
               scrolling adding under 5 MiB)

Usage: compare.py --tool build/bench/tools/sheet_grid [--runs N] [--rows N] [--cores LIST]
(--cores runs ours and the peer on the same cores, as taskset -c LIST.)
Needs soffice (libreoffice-calc-nogui, installed by scripts/install-deps.sh).
The machine may be shared: the load average is printed with the figures.
Exits with 1 when a goal is missed (a frame over 16.7 ms among them).
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peer_support import Report, package_version  # noqa: E402


def make_sheet(path, rows):
    """Two formulas a row, a sum and one reading it, in the first columns (so
    the first screen shows them worked out), then 24 number columns."""
    with open(path, "w") as f:
        for r in range(1, rows + 1):
            numbers = [str((r * 7 + c * 13) % 1000) for c in range(24)]
            f.write(f"=SUM(C{r}:Z{r}),=A{r}*2-C{r}," + ",".join(numbers) + "\n")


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
    status = 1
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
        def paint_ours():
            seconds, _, _ = run(pinned + [args.tool, sheet, "--size", "1920x1080", "--png",
                                          os.path.join(work, "shot.png")], env=env)
            ours_paint.append(seconds)

        def paint_peer():
            seconds, peak, _ = run(peer)
            peer_paint.append(seconds)
            peer_memory.append(peak)

        # Which goes first alternates, so that a change in the machine's load meets both.
        for turn in range(args.runs):
            for one in (paint_ours, paint_peer) if turn % 2 == 0 else (paint_peer, paint_ours):
                one()
        _, ours_peak, out = run(pinned + [args.tool, sheet, "--size", "1920x1080", "--frames"], env=env)

        load = os.getloadavg()
        where = f", both on cores {args.cores}" if args.cores else ""
        report = Report(f"soffice {package_version('libreoffice-calc-nogui')}",
                        [f"sheet {args.rows} x 26, {2 * args.rows} formulas in columns A and B, shown at 1920 x 1080",
                         "the peer converts page 1 to PDF headless (its first paint); no frames to compare",
                         f"{args.runs} runs, taking turns{where}; load average {load[0]:.2f} {load[1]:.2f} "
                         f"{load[2]:.2f}"])
        print(out.strip())
        growth = float(re.search(r"scroll growth ([0-9.]+)", out).group(1))
        over_wall = int(re.search(r"^over 16.7 ms (\d+)", out, re.M).group(1))
        over_ours = int(re.search(r"ours over 16.7 ms (\d+)", out).group(1))
        report.add("first paint (s)", ours_paint, peer_paint, 0.2)
        report.add("peak memory (MiB)", [ours_peak], peer_memory, 0.8)
        report.add("memory added by scrolling (MiB)", [growth], [], 5)
        report.add("frames over 16.7 ms, our time", [over_ours], [], 0)
        report.add("frames over 16.7 ms, wall time", [over_wall], [])
        status = report.finish()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    raise SystemExit(main())
