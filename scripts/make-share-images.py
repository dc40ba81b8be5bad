#!/usr/bin/env python3
"""Writes the share sheet's activity images as SVG files into Resources/images:
a rounded tile in the activity's colour with a white symbol."""
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Resources", "images")

STROKE = 'fill="none" stroke="#ffffff" stroke-width="3" stroke-linecap="round" stroke-linejoin="round"'

ACTIVITIES = {
    # An envelope.
    "linkEmail": ("#3478f6", f'<rect x="14" y="20" width="36" height="25" rx="2" {STROKE}/>'
                             f'<path d="M14 22 L32 35 L50 22" {STROKE}/>'),
    # A mountain under a sun.
    "linkPhoto": ("#f2a23a", f'<rect x="13" y="17" width="38" height="30" rx="3" {STROKE}/>'
                             f'<path d="M16 43 L27 30 L35 38 L40 33 L48 43" {STROKE}/>'
                             '<circle cx="42" cy="25" r="3" fill="#ffffff"/>'),
    # A page with its corner turned.
    "linkPdf": ("#d93a2f", f'<path d="M20 12 H38 L46 20 V52 H20 Z" {STROKE}/><path d="M38 12 V20 H46" {STROKE}/>'
                           '<text x="33" y="43" font-family="sans-serif" font-weight="bold" font-size="10" '
                           'fill="#ffffff" text-anchor="middle">PDF</text>'),
    # Two stacked open boxes.
    "linkDropbox": ("#0a63d6", f'<path d="M22 16 L32 22 L22 28 L12 22 Z M42 16 L52 22 L42 28 L32 22 Z '
                               f'M22 28 L32 34 L22 40 L12 34 Z M42 28 L52 34 L42 40 L32 34 Z" {STROKE}/>'
                               f'<path d="M22 43 L32 49 L42 43" {STROKE}/>'),
    # A cloud.
    "linkSkyDrive": ("#1e90e0", f'<path d="M20 44 H46 A8 8 0 0 0 44 28 A11 11 0 0 0 23 26 A9 9 0 0 0 20 44 Z" '
                                f'{STROKE}/>'),
    # A triangle of three strokes.
    "linkGoogleDrive": ("#2e9d4f", f'<path d="M25 14 H39 L52 37 L45 49 H19 L12 37 Z" {STROKE}/>'
                                   f'<path d="M25 14 L38 37 H52 M12 37 L19 49 L32 26" {STROKE}/>'),
    # The word "box".
    "linkBox": ("#2486fc", '<text x="32" y="40" font-family="sans-serif" font-weight="bold" font-size="20" '
                           'fill="#ffffff" text-anchor="middle">box</text>'),
    # A printer.
    "linkPrint": ("#5c6670", f'<rect x="22" y="12" width="20" height="12" {STROKE}/>'
                             f'<rect x="12" y="24" width="40" height="18" rx="3" {STROKE}/>'
                             f'<rect x="22" y="36" width="20" height="14" {STROKE}/>'),
    # An arrow leaving a box.
    "linkOpenWith": ("#7d5bd6", f'<path d="M26 20 H16 V48 H44 V38" {STROKE}/>'
                                f'<path d="M30 34 L48 16 M36 16 H48 V28" {STROKE}/>'),
}


def tile(colour, symbol):
    return f'''<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
<rect x="2" y="2" width="60" height="60" rx="14" fill="{colour}"/>
{symbol}
</svg>
'''


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (colour, symbol) in ACTIVITIES.items():
        with open(os.path.join(OUT, name + ".svg"), "w", encoding="utf-8") as out:
            out.write(tile(colour, symbol))


if __name__ == "__main__":
    main()
