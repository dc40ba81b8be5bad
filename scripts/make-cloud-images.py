#!/usr/bin/env python3
"""Writes the places menu's cloud icons, its settings button and the upload
panels' images as SVG files into Resources/images."""
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Resources", "images")

# The places menu's rows (24 x 24, as "downloadFolder"): a folder with the
# service's mark.
FOLDER = '<path d="M2 6 H9 L11 8 H22 V20 H2 Z" fill="{colour}"/>'
MARKS = {
    "dropboxFolder": ("#3d8ae0", '<path d="M9 11 L12 13 L9 15 L6 13 Z M15 11 L18 13 L15 15 L12 13 Z" fill="#ffffff"/>'),
    "googleFolder": ("#3f9b55", '<path d="M9 17 L12 11 L15 17 Z" fill="none" stroke="#ffffff" stroke-width="1.6" stroke-linejoin="round"/>'),
    "skyDriveFolder": ("#2f6fc1", '<path d="M8 17 H16 A2.2 2.2 0 0 0 16 12.6 A3.5 3.5 0 0 0 9.4 12.4 A2.4 2.4 0 0 0 8 17 Z" fill="#ffffff"/>'),
    "boxFolder": ("#2a75c9", '<text x="12" y="17.5" font-family="sans-serif" font-weight="bold" font-size="7" fill="#ffffff" text-anchor="middle">box</text>'),
}

# The upload panels' logos (66 x 66).
LOGOS = {
    "boxIcon": '<rect x="6" y="14" width="54" height="38" rx="8" fill="#2a75c9"/>'
               '<text x="33" y="41" font-family="sans-serif" font-weight="bold" font-size="20" fill="#ffffff" text-anchor="middle">box</text>',
    "skyDriveFolderPro": '<path d="M6 16 H26 L31 21 H60 V54 H6 Z" fill="#2f6fc1"/>'
                         '<path d="M20 46 H44 A6 6 0 0 0 44 34 A9.5 9.5 0 0 0 26 33 A6.5 6.5 0 0 0 20 46 Z" fill="#ffffff"/>',
    "googleFolderPro": '<path d="M6 16 H26 L31 21 H60 V54 H6 Z" fill="#3f9b55"/>'
                       '<path d="M24 47 L33 30 L42 47 Z" fill="none" stroke="#ffffff" stroke-width="3" stroke-linejoin="round"/>',
}

SETTINGS = '''<svg xmlns="http://www.w3.org/2000/svg" width="44" height="44" viewBox="0 0 44 44">
<g fill="none" stroke="#ffffff" stroke-width="2.2" stroke-linecap="round">
<circle cx="22" cy="22" r="5"/>
<path d="M22 10 V14 M22 30 V34 M10 22 H14 M30 22 H34 M13.5 13.5 L16.3 16.3 M27.7 27.7 L30.5 30.5 M13.5 30.5 L16.3 27.7 M27.7 16.3 L30.5 13.5"/>
</g>
</svg>
'''

CLOSE = '''<svg xmlns="http://www.w3.org/2000/svg" width="30" height="30" viewBox="0 0 30 30">
<circle cx="15" cy="15" r="12" fill="#26262a" stroke="#ffffff" stroke-width="2"/>
<path d="M10.5 10.5 L19.5 19.5 M19.5 10.5 L10.5 19.5" stroke="#ffffff" stroke-width="2.4" stroke-linecap="round"/>
</svg>
'''


def write(name, text):
    with open(os.path.join(OUT, name + ".svg"), "w", encoding="utf-8") as f:
        f.write(text)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (colour, mark) in MARKS.items():
        write(name, '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">\n'
              + FOLDER.format(colour=colour) + mark + '\n</svg>\n')
    for name, body in LOGOS.items():
        write(name, '<svg xmlns="http://www.w3.org/2000/svg" width="66" height="66" viewBox="0 0 66 66">\n'
              + body + '\n</svg>\n')
    write("buttonSettings", SETTINGS)
    write("closeButtonPro", CLOSE)


if __name__ == "__main__":
    main()
