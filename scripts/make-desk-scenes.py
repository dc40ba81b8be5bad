#!/usr/bin/python3
"""Writes camera-like pictures of a sheet of paper lying on a desk, with the
page's corners known, for the scanner's detection benchmark.

  make-desk-scenes.py OUTDIR [COUNT]

Each scene is a 1280x720 PNG (the preview of a 1280x720 view): a printed A4
page, tilted away from the camera, turned, sometimes partly off the edge of
the picture, lying on a light or a dark table with wood grain or a speckled
laminate, under uneven light, with a soft shadow, a little blur and sensor
noise. OUTDIR/corners.txt has one line per scene:

  NAME X0 Y0 X1 Y1 X2 Y2 X3 Y3 TABLE PLACEMENT

with the page's corners in the picture's pixels (they may lie outside it),
going round the page. Uses Debian's python3-opencv and numpy; the same seed
gives the same scenes.
"""
import math
import os
import sys

import cv2
import numpy as np

WIDTH, HEIGHT = 1280, 720
PAGE_W, PAGE_H = 420, 594  # A4, 0.5 px per mm at the page's own scale
SUPERSAMPLE = 2


def table(rng, light):
    """A desk top: wood grain or a speckled laminate, light or dark."""
    ys, xs = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float32)
    if rng.random() < 0.5:
        # Wood: rings bent by slow noise, across the picture at an angle.
        angle = rng.uniform(-0.4, 0.4)
        u = xs * math.cos(angle) + ys * math.sin(angle)
        v = -xs * math.sin(angle) + ys * math.cos(angle)
        warp = cv2.GaussianBlur(rng.normal(0, 1, (HEIGHT, WIDTH)).astype(np.float32), (0, 0), 40) * 900
        grain = np.sin((v + warp) / rng.uniform(5, 12)) * 0.5 + 0.5
        fibres = cv2.GaussianBlur(rng.normal(0, 1, (HEIGHT, WIDTH)).astype(np.float32), (0, 0), sigmaX=8,
                                  sigmaY=0.7)
        pattern = 0.65 * grain + 0.35 * (fibres * 3 + 0.5)
        del u
        base = np.array([150, 175, 205] if light else [30, 50, 80], np.float32)  # BGR
        amplitude = 40 if light else 22
    else:
        # Laminate: speckles of two sizes.
        fine = cv2.GaussianBlur(rng.normal(0, 1, (HEIGHT, WIDTH)).astype(np.float32), (0, 0), 1.2)
        coarse = cv2.GaussianBlur(rng.normal(0, 1, (HEIGHT, WIDTH)).astype(np.float32), (0, 0), 6)
        pattern = 0.5 + fine * 1.5 + coarse * 4
        grey = rng.uniform(180, 205) if light else rng.uniform(35, 60)
        base = np.array([grey, grey * 1.02, grey * 1.05], np.float32)
        amplitude = 30 if light else 18
    desk = base[None, None, :] + (pattern[:, :, None] - 0.5) * amplitude
    return desk


def page(rng):
    """A printed page: off-white with lines of grey text and a heading."""
    paper = np.full((PAGE_H, PAGE_W, 3), rng.uniform(232, 248), np.float32)
    paper[:, :, 0] -= rng.uniform(0, 8)  # a little warm
    y = 60
    cv2.rectangle(paper, (45, 40), (45 + int(rng.uniform(150, 300)), 56), (60, 60, 60), -1)
    while y < PAGE_H - 60:
        y += int(rng.uniform(14, 20))
        if rng.random() < 0.12:
            y += 14  # a paragraph break
            continue
        length = int(rng.uniform(0.6, 1.0) * (PAGE_W - 90))
        for x in range(45, 45 + length, 9):
            if rng.random() < 0.85:
                cv2.rectangle(paper, (x, y), (x + 6, y + 5), (90, 90, 90), -1)
    return paper


def placement(rng, kind):
    """The page's four corners in the picture, going round the page."""
    # Size: the page's longer side takes 55-90 % of the picture's height.
    scale = rng.uniform(0.5, 0.8) * HEIGHT / PAGE_H
    if kind == "landscape":
        scale = rng.uniform(0.5, 0.75) * HEIGHT / PAGE_W
    w, h = PAGE_W * scale, PAGE_H * scale
    corners = np.float32([[-w / 2, -h / 2], [w / 2, -h / 2], [w / 2, h / 2], [-w / 2, h / 2]])
    # Turned on the desk.
    turn = {"straight": rng.uniform(-6, 6), "turned": rng.choice([-1, 1]) * rng.uniform(10, 35),
            "landscape": 90 + rng.uniform(-12, 12), "off-edge": rng.uniform(-25, 25)}[kind]
    t = math.radians(turn)
    rotation = np.float32([[math.cos(t), -math.sin(t)], [math.sin(t), math.cos(t)]])
    corners = corners @ rotation.T
    # Seen from a camera tilted towards the far edge: the far side shrinks.
    tilt = rng.uniform(0.05, 0.3)
    depth = 1 - tilt * (corners[:, 1] / (h / 2))
    corners = corners / depth[:, None]
    centre = np.float32([WIDTH / 2 + rng.uniform(-120, 120), HEIGHT / 2 + rng.uniform(-50, 50)])
    if kind == "off-edge":
        # Pushed past one edge so that one or two corners leave the picture.
        side = rng.integers(4)
        low, high = corners.min(axis=0), corners.max(axis=0)
        overhang = rng.uniform(0.08, 0.22)
        if side == 0:
            centre[0] = -low[0] - overhang * (high[0] - low[0])
        elif side == 1:
            centre[0] = WIDTH - high[0] + overhang * (high[0] - low[0])
        elif side == 2:
            centre[1] = -low[1] - overhang * (high[1] - low[1])
        else:
            centre[1] = HEIGHT - high[1] + overhang * (high[1] - low[1])
    return corners + centre


def scene(rng, light, kind):
    desk = table(rng, light)
    paper = page(rng)
    corners = placement(rng, kind)
    s = SUPERSAMPLE
    size = (WIDTH * s, HEIGHT * s)
    source = np.float32([[0, 0], [PAGE_W, 0], [PAGE_W, PAGE_H], [0, PAGE_H]])
    transform = cv2.getPerspectiveTransform(source, corners * s)
    big_page = cv2.warpPerspective(paper, transform, size, flags=cv2.INTER_LINEAR)
    mask = cv2.warpPerspective(np.ones((PAGE_H, PAGE_W), np.float32), transform, size, flags=cv2.INTER_LINEAR)
    big_page = cv2.resize(big_page, (WIDTH, HEIGHT), interpolation=cv2.INTER_AREA)
    mask = cv2.resize(mask, (WIDTH, HEIGHT), interpolation=cv2.INTER_AREA)[:, :, None]
    # A soft shadow below and to one side of the page.
    shadow = cv2.GaussianBlur(np.roll(mask[:, :, 0], (int(rng.uniform(3, 10)), int(rng.uniform(-6, 6))), (0, 1)),
                              (0, 0), 6)[:, :, None]
    desk = desk * (1 - 0.35 * shadow)
    picture = desk * (1 - mask) + big_page * mask
    # Uneven light: brighter towards a lamp somewhere off the picture.
    ys, xs = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float32)
    lamp = np.float32([rng.uniform(-300, WIDTH + 300), rng.uniform(-300, 0)])
    distance = np.hypot(xs - lamp[0], ys - lamp[1]) / np.hypot(WIDTH, HEIGHT)
    picture *= (1.15 - rng.uniform(0.2, 0.45) * distance)[:, :, None]
    picture = cv2.GaussianBlur(picture, (0, 0), rng.uniform(0.6, 1.1))
    picture += rng.normal(0, rng.uniform(2, 4), picture.shape).astype(np.float32)
    return np.clip(picture, 0, 255).astype(np.uint8), corners


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit("usage: make-desk-scenes.py OUTDIR [COUNT]")
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) == 3 else 32
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(36)
    kinds = ["straight", "turned", "landscape", "off-edge"]
    lines = []
    for i in range(count):
        light = i % 2 == 0
        kind = kinds[(i // 2) % len(kinds)]
        picture, corners = scene(rng, light, kind)
        name = f"desk-{i:02d}.png"
        cv2.imwrite(os.path.join(folder, name), picture)
        numbers = " ".join(f"{v:.2f}" for v in corners.reshape(-1))
        lines.append(f"{name} {numbers} {'light' if light else 'dark'} {kind}\n")
    with open(os.path.join(folder, "corners.txt"), "w") as out:
        out.writelines(lines)


if __name__ == "__main__":
    main()
