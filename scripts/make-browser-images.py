#!/usr/bin/env python3
"""Writes the folder browser's images (file icons, toolbar buttons, tip
bubbles, transfer symbols) as SVG files into Resources/images."""
import math
import os
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Resources", "images")

# File icons: a page with a folded corner and a coloured band naming the kind.
DOCUMENTS = {
    "csvIcon": ("#2e9d4f", "CSV"),
    "rtfIcon": ("#3478f6", "RTF"),
    "pdfIcon": ("#d93a2f", "PDF"),
    "jpegIcon": ("#f2a23a", "IMG"),
    "gifIcon": ("#c86dd7", "GIF"),
    "wavIcon": ("#ff2d55", "WAV"),
    "pptIcon": ("#e8692a", "PPT"),
    "xlsIcon": ("#1f7a43", "XLS"),
    "docIcon": ("#2b5cad", "DOC"),
    "radioIcon": ("#af52de", "MP3"),
    "videoIcon": ("#5856d6", "MOV"),
    "mpgIcon": ("#5856d6", "MPG"),
    "mpegIcon": ("#5856d6", "MPEG"),
    "zipIcon": ("#a2845e", "ZIP"),
    "rarIcon": ("#7d6a55", "RAR"),
    "tifIcon": ("#f2a23a", "TIF"),
    "htmlIcon": ("#0a84ff", "HTML"),
    "htmIcon": ("#0a84ff", "HTM"),
}
# "txtIcon", "blankIcon" and "buttonMenu" are the shared ones of the file
# icon manager and the main screen.


def document(colour, label):
    size = 14 if len(label) <= 3 else 11
    text = (f'<text x="32" y="44" font-family="sans-serif" font-weight="bold" font-size="{size}" '
            f'fill="#ffffff" text-anchor="middle">{label}</text>') if label else ""
    return f'''<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
<path d="M14 4 H40 L52 16 V60 H14 Z" fill="#f4f4f6" stroke="#c7c7cc" stroke-width="1.5"/>
<path d="M40 4 V16 H52" fill="#dcdce0" stroke="#c7c7cc" stroke-width="1.5"/>
<rect x="10" y="32" width="44" height="18" rx="3" fill="{colour}"/>
{text}
</svg>
'''


FOLDER = '''<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
<path d="M4 14 H24 L29 19 H60 V54 H4 Z" fill="#3a8ee6"/>
<rect x="4" y="22" width="56" height="32" rx="2" fill="#5aa9f5"/>
</svg>
'''

# The folder picker's rows: the folder in colour, readable on a light or a
# dark table, the cloud's with a white cloud on its front.
ICLOUD_FOLDER = FOLDER.replace(
    "</svg>",
    '<path d="M24 46 H40 A4 4 0 0 0 40 38 A7 7 0 0 0 27 38 A4 4 0 0 0 24 46 Z" fill="#ffffff"/>\n</svg>')


def glyph(body, size=44):
    return f'''<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 44 44">
<g fill="none" stroke="#ffffff" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round">
{body}
</g>
</svg>
'''


GLYPHS = {
    "plus": '<path d="M22 10 V34 M10 22 H34"/>',
    "rubbishIcon": '<path d="M12 14 H32 M18 14 V10 H26 V14 M15 14 L17 34 H27 L29 14 M20 19 V29 M24 19 V29"/>',
    "moveIcon": '<path d="M8 16 H18 L21 19 H34 V32 H8 Z M20 26 H30 M26 22 L30 26 L26 30"/>',
    "addIcon": '<rect x="10" y="14" width="16" height="20" rx="2"/><path d="M16 14 V10 H34 V30 H26 M30 16 V24 M26 20 H34"/>',
    "emailIcon": '<rect x="8" y="12" width="28" height="20" rx="2"/><path d="M8 13 L22 24 L36 13"/>',
    "shareIcon": '<path d="M22 8 V26 M16 14 L22 8 L28 14 M14 20 H10 V36 H34 V20 H30"/>',
    "iPhone": '<rect x="14" y="6" width="16" height="32" rx="3"/><path d="M20 33 H24"/>',
    "iCloud": '<path d="M13 31 H31 A6 6 0 0 0 31 19 A9 9 0 0 0 14 20 A5.5 5.5 0 0 0 13 31 Z"/>',
    "dropBoxIcon": '<path d="M14 10 L22 15 L14 20 L6 15 Z M30 10 L38 15 L30 20 L22 15 Z M14 20 L22 25 L14 30 L6 25 Z M30 20 L38 25 L30 30 L22 25 Z M15 32 L22 36 L29 32"/>',
    "skyDriveIcon": '<path d="M10 32 H34 A6 6 0 0 0 34 20 A9 9 0 0 0 17 19 A6.5 6.5 0 0 0 10 32 Z"/>',
    "documentsFolderPro": '<path d="M6 14 H18 L21 17 H38 V34 H6 Z"/>',
    "iCloudFolderPro": '<path d="M6 14 H18 L21 17 H38 V34 H6 Z M16 29 H28 A3 3 0 0 0 28 23 A5 5 0 0 0 18 23 A3 3 0 0 0 16 29 Z"/>',
}


def panel(width, height, pointer_x):
    # A dark rounded panel with a pointer at its bottom edge, towards the
    # toolbar button that opens it.
    body = f'<rect x="1" y="1" width="{width - 2}" height="{height - 12}" rx="10" fill="#26262a" stroke="#5a5a60" stroke-width="1.5"/>'
    tip = f"M{pointer_x - 9} {height - 12} L{pointer_x} {height - 1} L{pointer_x + 9} {height - 12} Z"
    return f'''<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" viewBox="0 0 {width} {height}">
{body}
<path d="{tip}" fill="#26262a"/>
</svg>
'''


CELL = '''<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40">
<rect x="1" y="1" width="38" height="38" rx="8" fill="#38383e"/>
</svg>
'''


def bubble(point):
    # A rounded box with a small pointer at one corner: "up-left",
    # "up-right" or "down-right".
    w, h = 180, 70
    body = f'<rect x="1" y="9" width="{w - 2}" height="{h - 18}" rx="10" fill="#1c5fb8" stroke="#ffffff" stroke-width="1.5"/>'
    if point == "up-left":
        tip = "M24 10 L32 1 L40 10 Z"
    elif point == "up-right":
        tip = f"M{w - 40} 10 L{w - 32} 1 L{w - 24} 10 Z"
    else:
        tip = f"M{w - 40} {h - 10} L{w - 32} {h - 1} L{w - 24} {h - 10} Z"
    return f'''<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">
{body}
<path d="{tip}" fill="#1c5fb8"/>
</svg>
'''


def cloud_frame(up, step, steps=4):
    offset = 6 * step / steps
    arrow_y = (26 - offset) if up else (18 + offset)
    head = f"M18 {arrow_y + (4 if up else -4)} L22 {arrow_y} L26 {arrow_y + (4 if up else -4)}"
    return f'''<svg xmlns="http://www.w3.org/2000/svg" width="44" height="44" viewBox="0 0 44 44">
<path d="M13 31 H31 A6 6 0 0 0 31 19 A9 9 0 0 0 14 20 A5.5 5.5 0 0 0 13 31 Z" fill="none" stroke="#8e8e93" stroke-width="2"/>
<path d="M22 {arrow_y} V{arrow_y + (10 if not up else 10)} {head}" fill="none" stroke="#0a84ff" stroke-width="2.2" stroke-linecap="round"/>
</svg>
'''


def write(name, text):
    with open(os.path.join(OUT, name + ".svg"), "w", encoding="utf-8") as f:
        f.write(text)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (colour, label) in DOCUMENTS.items():
        write(name, document(colour, label))
    write("folderIconPro", FOLDER)
    write("documentsFolder", FOLDER)
    write("iCloudFolder", ICLOUD_FOLDER)
    for name, body in GLYPHS.items():
        write(name, glyph(body))
    write("dialogWindow", bubble("up-left"))
    write("dialogWindowPro", bubble("up-left"))
    write("dialogWindowTopRightPro", bubble("up-right"))
    write("dialogWindowDownRightPro", bubble("down-right"))
    write("plusWindowPro", panel(300, 155, 278))
    # The create panel: as wide as the send panel, three rows of buttons.
    write("plusWindow", panel(300, 334, 278))
    write("plusWindowLeftPro", panel(260, 240, 72))
    write("plusWindowCellPro", CELL)
    for step in range(4):
        write(f"iCloudDownload{step + 1}", cloud_frame(False, step))
        write(f"iCloudUpload{step + 1}", cloud_frame(True, step))
    return 0


if __name__ == "__main__":
    sys.exit(main())
