#!/usr/bin/env python3
"""A sheet whose cell A1 holds 60 MB of text, in the grid editor against
LibreOffice in one run: the time and peak memory from opening the file to
the painted grid (ours: sheet_grid FILE --png; peer: soffice --headless
--convert-to pdf of page 1). Two such cells: one without a space, one of
words. Goal: ours at most the peer's time; exits 1 when missed.

Usage: big_cell.py --tool build-bench/bench/tools/sheet_grid [--runs N] [--mib N]
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import run  # noqa: E402


def make_sheet(path, mib, words):
    piece = "north budget quarterly report " if words else "x" * 30
    cell = piece * (mib * 1024 * 1024 // len(piece))
    with open(path, "w") as f:
        f.write(cell + ",b\n1,2\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--mib", type=int, default=60)
    args = parser.parse_args()
    if not shutil.which("soffice"):
        raise SystemExit("soffice is missing (package libreoffice-calc-nogui)")
    work = tempfile.mkdtemp(prefix="big-cell-")
    missed = False
    try:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        profile = "file://" + os.path.join(work, "lo-profile")
        pdf_filter = 'pdf:calc_pdf_Export:{"PageRange":{"type":"string","value":"1"}}'
        for words in (False, True):
            sheet = os.path.join(work, "words.csv" if words else "solid.csv")
            make_sheet(sheet, args.mib, words)
            peer = ["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to", pdf_filter,
                    "--outdir", os.path.join(work, "pdf"), sheet]
            run(peer)  # the profile is made once, outside the timing
            ours_times, ours_peaks, peer_times, peer_peaks = [], [], [], []
            for _ in range(args.runs):
                seconds, peak, _ = run([args.tool, sheet, "--size", "1920x1080", "--png",
                                        os.path.join(work, "shot.png")], env=env)
                ours_times.append(seconds)
                ours_peaks.append(peak)
                seconds, peak, _ = run(peer)
                peer_times.append(seconds)
                peer_peaks.append(peak)
            ours, theirs = statistics.median(ours_times), statistics.median(peer_times)
            load = os.getloadavg()
            print(f"{args.mib} MiB cell of {'words' if words else 'one word'}: first paint ours {ours:.2f} s "
                  f"({statistics.median(ours_peaks):.0f} MiB)  soffice {theirs:.2f} s "
                  f"({statistics.median(peer_peaks):.0f} MiB)  ratio {ours / theirs:.2f} (goal <= 1); "
                  f"load average {load[0]:.1f}")
            missed = missed or ours > theirs
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
