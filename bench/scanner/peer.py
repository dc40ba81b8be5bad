#!/usr/bin/env python3
"""The same page finder and correction written plainly with OpenCV's Python
binding, timed on the same pictures as bench_scanner, on one core."""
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


if __name__ == "__main__":
    main()
