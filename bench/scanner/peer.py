#!/usr/bin/env python3
"""The same page finder and correction written plainly with OpenCV's Python
binding, timed on the same pictures as bench_scanner, on one core; with a
second folder, also the desk scenes of scripts/make-desk-scenes.py (the
finder alone, the whole pass from the preview, and how well it finds the
page), printed as bench_scanner prints them.

  peer.py PICTURE_DIR [DESK_DIR]"""
import sys
import time

import cv2
import numpy as np


def angle(p1, p2, p0):
    dx1, dy1 = float(p1[0] - p0[0]), float(p1[1] - p0[1])
    dx2, dy2 = float(p2[0] - p0[0]), float(p2[1] - p0[1])
    return (dx1 * dx2 + dy1 * dy2) / np.sqrt((dx1 * dx1 + dy1 * dy1) * (dx2 * dx2 + dy2 * dy2) + 1e-10)


def find_squares(image):
    squares = []
    pyr = cv2.pyrDown(image, dstsize=(image.shape[1] // 2, image.shape[0] // 2))
    timg = cv2.pyrUp(pyr, dstsize=(image.shape[1], image.shape[0]))
    for c in range(3):
        gray0 = np.ascontiguousarray(timg[:, :, c])
        for level in range(11):
            if level == 0:
                gray = cv2.Canny(gray0, 0, 50, apertureSize=5)
                gray = cv2.dilate(gray, None)
            else:
                gray = np.where(gray0 >= (level + 1) * 255 // 11, 255, 0).astype(np.uint8)
            contours, _ = cv2.findContours(gray, cv2.RETR_LIST, cv2.CHAIN_APPROX_SIMPLE)
            for contour in contours:
                approx = cv2.approxPolyDP(contour, cv2.arcLength(contour, True) * 0.02, True)
                if len(approx) == 4 and abs(cv2.contourArea(approx)) > 1000 and cv2.isContourConvex(approx):
                    pts = approx.reshape(4, 2)
                    cosine = max(abs(angle(pts[j % 4], pts[j - 2], pts[j - 1])) for j in range(2, 5))
                    if cosine < 0.3:
                        squares.append(pts)
    return squares


def best_square(squares, width, height, last):
    """The candidate whose perimeter comes nearest 0.6 of the picture's."""
    target = np.float32(np.float32(2 * width + 2 * height) * 0.6)
    best, chosen = np.float32(0), None
    for square in squares:
        p = np.float32(0)
        for i in range(4):
            p += np.float32(np.hypot(*(square[i] - square[(i + 1) % 4]).astype(np.float64)))
        if abs(int(p - target)) < abs(int(best - target)):
            chosen, best = square, p
    return chosen if best > 0 and chosen is not None else last


def detect(picture):
    """One pass: the preview at a quarter of its size, searched, the overlay's corners."""
    h, w = picture.shape[:2]
    quarter = cv2.resize(picture, (int(w * 0.25), int(h * 0.25)), interpolation=cv2.INTER_LINEAR)
    quarter = cv2.cvtColor(quarter, cv2.COLOR_BGR2RGBA)
    squares = find_squares(quarter)
    if not squares:
        return np.float32([[0, 0], [0, h], [w, h], [w, 0]]), False
    return best_square(squares, quarter.shape[1], quarter.shape[0], np.zeros((4, 2), np.int32)) * 4.0, True


def iou(a, b, w, h):
    box = np.float32([[0, 0], [w, 0], [w, h], [0, h]])

    def clip(polygon):
        polygon = np.float32(polygon)
        if cv2.contourArea(polygon, True) < 0:
            polygon = polygon[::-1].copy()
        area, inside = cv2.intersectConvexConvex(polygon, box)
        return inside
    a, b = clip(a), clip(b)
    if a is None or b is None or len(a) < 3 or len(b) < 3:
        return 0.0
    common, _ = cv2.intersectConvexConvex(a, b)
    union = abs(cv2.contourArea(a)) + abs(cv2.contourArea(b)) - common
    return common / union if union > 0 else 0.0


def desk(folder):
    scenes = []
    for line in open(f"{folder}/corners.txt"):
        fields = line.split()
        scenes.append((cv2.imread(f"{folder}/{fields[0]}"), np.float32(fields[1:9]).reshape(4, 2)))
    quarters = [cv2.cvtColor(cv2.resize(p, (p.shape[1] // 4, p.shape[0] // 4), interpolation=cv2.INTER_LINEAR),
                             cv2.COLOR_BGR2RGBA) for p, _ in scenes]
    n = len(scenes)
    wall, cpu = per_run(5, lambda: [find_squares(q) for q in quarters])
    print(f"desk-find {wall / n:.3f} {cpu / n:.3f} ({n} frames)")
    wall, cpu = per_run(5, lambda: [detect(p) for p, _ in scenes])
    print(f"desk-pass {wall / n:.3f} {cpu / n:.3f}")
    values, found = [], 0
    for picture, corners in scenes:
        overlay, hit = detect(picture)
        found += hit
        values.append(iou(overlay, corners, picture.shape[1], picture.shape[0]))
    print(f"desk-iou {sum(values) / n:.4f} {min(values):.4f} {found} {n}")


def per_run(runs, work):
    """Milliseconds per run: wall clock and the thread's processor time."""
    work()
    start, cpu_start = time.perf_counter(), time.thread_time()
    for _ in range(runs):
        work()
    cpu = time.thread_time() - cpu_start
    return (time.perf_counter() - start) * 1000.0 / runs, cpu * 1000.0 / runs


def main():
    cv2.setNumThreads(0)
    folder = sys.argv[1]
    for name in ("find-320x180", "find-480x270"):
        image = cv2.cvtColor(cv2.imread(f"{folder}/{name}.png"), cv2.COLOR_BGR2RGBA)
        found = []
        wall, cpu = per_run(200, lambda: found.append(len(find_squares(image))))
        print(f"{name} {wall:.3f} {cpu:.3f} ({found[-1]} candidates)")
    photo = cv2.cvtColor(cv2.imread(f"{folder}/photo-4000x3000.png"), cv2.COLOR_BGR2RGBA)
    src = np.float32([[400, 300], [350, 2700], [3600, 2750], [3650, 250]])
    w = int(np.float32(np.hypot(3250, 50)))
    h = int(np.float32(np.hypot(50, 2400)))
    dst = np.float32([[0, 0], [0, h], [w, h], [w, 0]])
    m = cv2.getPerspectiveTransform(src, dst)
    wall, cpu = per_run(10, lambda: cv2.warpPerspective(photo, m, (w, h), flags=cv2.INTER_LINEAR,
                                                        borderMode=cv2.BORDER_CONSTANT, borderValue=0))
    print(f"warp-4000x3000 {wall:.3f} {cpu:.3f}")
    if len(sys.argv) > 2:
        desk(sys.argv[2])


if __name__ == "__main__":
    main()
