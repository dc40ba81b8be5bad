#!/bin/sh
# Makes the pictures and the desk scenes (scripts/make-desk-scenes.py), runs
# ours and the Python peer on one core in the same run, and prints each
# case's times and ratio (ours / peer): wall clock, then processor time
# (which other work on a busy machine inflates less); for the desk scenes
# also the mean and lowest intersection over union with the page and the
# scenes where a page was found. Goal: desk-find at most 3.3 ms a frame of
# processor time; exits 1 when ours takes longer.
#   [CORE=N] [SCENES=N] bench/scanner/run.sh [BUILD_DIR]
set -e
BUILD=${1:-build}
CORE=${CORE:-2}
SCENES=${SCENES:-32}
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
OURS=$(taskset -c "$CORE" "$BUILD/bench/scanner/bench_scanner" "$DIR" "$DIR/desk")
PEER=$(OMP_NUM_THREADS=1 taskset -c "$CORE" "$PYTHON" "$(dirname "$0")/peer.py" "$DIR" "$DIR/desk")
echo "both on core $CORE"
echo "$OURS" | while read -r name wall cpu rest; do
    if [ "$name" = desk-iou ]; then
        echo "$PEER" | awk -v o="$wall $cpu $rest" '$1 == "desk-iou" { split(o, a, " ");
            printf "desk-iou         ours mean %.3f lowest %.3f found %d/%d | cv2 mean %.3f lowest %.3f found %d/%d\n",
                a[1], a[2], a[3], a[4], $2, $3, $4, $5 }'
        continue
    fi
    peer=$(echo "$PEER" | awk -v n="$name" '$1 == n { print $2, $3 }')
    echo "$peer" | awk -v n="$name" -v o="$wall" -v c="$cpu" '{
        printf "%-16s wall ours %8.3f ms  cv2 %8.3f ms  ratio %.2f | cpu ours %8.3f ms  cv2 %8.3f ms  ratio %.2f\n",
            n, o, $1, o / $1, c, $2, c / $2 }'
done
echo "$OURS" | awk -v goal=3.3 '$1 == "desk-find" { found = 1; cpu = $3 } END {
    if (!found) { print "no desk-find figure"; exit 1 }
    if (cpu > goal) { printf "desk-find takes %.3f ms a frame, over the goal of %.1f ms\n", cpu, goal; exit 1 } }'
