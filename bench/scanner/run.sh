#!/bin/sh
# Makes the pictures and the desk scenes (scripts/make-desk-scenes.py), runs
# ours and the Python peer on one core in the same run, and prints each
# case's times and ratio (ours / peer): wall clock, then processor time
# (which other work on a busy machine inflates less); for the desk scenes
# also the mean and lowest intersection over union with the page and the
# scenes where a page was found. Goal: desk-find at most 3.3 ms a frame of
# processor time; exits 1 when ours takes longer. Each figure is the median
# of RUNS runs (ours and the peer taking turns) with its range.
#   [CORE=N] [SCENES=N] [RUNS=N] bench/scanner/run.sh [BUILD_DIR]
set -e
BUILD=${1:-build}
CORE=${CORE:-2}
SCENES=${SCENES:-32}
RUNS=${RUNS:-5}
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
# Debian's Python, where python3-opencv installs cv2.
PYTHON=/usr/bin/python3
"$PYTHON" - "$DIR" <<'PY'
import sys, cv2, numpy as np
rng = np.random.default_rng(5)
def picture(w, h, corners):
    img = (40 + rng.integers(-6, 7, size=(h, w, 3))).astype(np.uint8)
    cv2.fillConvexPoly(img, np.int32(corners), (228, 235, 235), lineType=cv2.LINE_AA)
    return img
folder = sys.argv[1]
cv2.imwrite(f"{folder}/find-320x180.png", picture(320, 180, [[70, 20], [60, 160], [250, 165], [240, 15]]))
cv2.imwrite(f"{folder}/find-480x270.png", picture(480, 270, [[100, 30], [90, 240], [380, 245], [370, 25]]))
cv2.imwrite(f"{folder}/photo-4000x3000.png", picture(4000, 3000, [[400, 300], [350, 2700], [3600, 2750], [3650, 250]]))
PY
"$PYTHON" "$(dirname "$0")/../../scripts/make-desk-scenes.py" "$DIR/desk" "$SCENES"
# Ours and the peer take turns, RUNS times; each figure is the median of the
# runs with their range.
: >"$DIR/ours.txt"
: >"$DIR/peer.txt"
i=0
ours() { taskset -c "$CORE" "$BUILD/bench/scanner/bench_scanner" "$DIR" "$DIR/desk" >>"$DIR/ours.txt"; }
peer() { OMP_NUM_THREADS=1 taskset -c "$CORE" "$PYTHON" "$(dirname "$0")/peer.py" "$DIR" "$DIR/desk" >>"$DIR/peer.txt"; }
# The peer goes first in odd runs, so that a change in the machine's load meets both.
while [ "$i" -lt "$RUNS" ]; do
    if [ $((i % 2)) -eq 0 ]; then
        ours
        peer
    else
        peer
        ours
    fi
    i=$((i + 1))
done
"$PYTHON" - "$DIR" "$CORE" "$RUNS" <<'PY'
import os, statistics, sys, cv2
folder, core, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
def read(name):
    figures = {}
    for line in open(os.path.join(folder, name)):
        fields = line.split(" (")[0].split()
        figures.setdefault(fields[0], []).append([float(x) for x in fields[1:]])
    return figures
ours, peer = read("ours.txt"), read("peer.txt")
def cell(values):
    return f"{statistics.median(values):8.3f} ({min(values):.3f}-{max(values):.3f})"
print(f"peer: OpenCV {cv2.__version__} from Python (peer.py), one thread (OMP_NUM_THREADS=1)")
print(f"  both on core {core}; {runs} runs, taking turns; load average {' '.join(f'{v:.2f}' for v in os.getloadavg())}")
print("  figures: ms, median (range) of the runs; ratio ours / cv2 of the medians")
for name, runs_of_ours in ours.items():
    theirs = peer[name]
    if name == "desk-iou":
        o, t = runs_of_ours[0], theirs[0]
        print(f"{name:16} ours mean {o[0]:.3f} lowest {o[1]:.3f} found {o[2]:.0f}/{o[3]:.0f} | "
              f"cv2 mean {t[0]:.3f} lowest {t[1]:.3f} found {t[2]:.0f}/{t[3]:.0f}")
        continue
    line = f"{name:16}"
    for index, what in ((0, "wall"), (1, "cpu")):
        o, t = [r[index] for r in runs_of_ours], [r[index] for r in theirs]
        line += f" {what} ours {cell(o)}  cv2 {cell(t)}  ratio {statistics.median(o) / statistics.median(t):.2f} |"
    print(line.rstrip(" |"))
goal = 3.3
cpu = statistics.median(r[1] for r in ours["desk-find"])
print(f"goal: desk-find at most {goal} ms a frame of processor time (ours' median): "
      f"{cpu:.3f} ms, {'met' if cpu <= goal else 'MISSED'}")
sys.exit(0 if cpu <= goal else 1)
PY
