#!/usr/bin/env python3
"""Writes the help pictures of the sharing screens (Resources/images): one
panel per step, telling how to reach the documents from a desktop computer."""
import os
from xml.sax.saxutils import escape

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Resources", "images")
WIDTH, HEIGHT = 300, 420

# name -> (heading, lines)
PICTURES = {
    "wifiUsePro": ("Share over Wi-Fi", [
        "1. Switch on Sharing Enabled.",
        "2. Wait for the address above,",
        "   for example http://192.168.1.5:8080",
        "3. On your computer, open a web",
        "   browser on the same network.",
        "4. Type the address shown.",
        "5. Download files, upload new ones",
        "   or make folders from the page.",
    ]),
    "ftpUsePro": ("Share over FTP", [
        "1. Switch on Sharing Enabled.",
        "2. Wait for the address above,",
        "   for example ftp://192.168.1.5:2121",
        "3. In your file manager or FTP",
        "   program, connect to that address.",
        "4. Log in anonymously: any name,",
        "   no password.",
        "5. Copy files both ways.",
    ]),
    "sharedFolderUse1Pro": ("Shared Folder", [
        "Reach your documents as a",
        "network folder from Windows,",
        "macOS or Linux.",
        "",
        "Switch on Sharing Enabled and",
        "wait for the address above.",
    ]),
    "sharedFolderUse2Pro": ("Windows", [
        "1. Open File Explorer.",
        "2. Click the address bar.",
        "3. Type the address shown on",
        "   the next pages (\\\\address).",
        "4. Log in as Guest, no password.",
    ]),
    "sharedFolderUse3Pro": ("macOS and Linux", [
        "1. Finder: Go > Connect to Server.",
        "   Files: Other Locations.",
        "2. Type smb://address.",
        "3. Connect as Guest.",
    ]),
    # The screen writes the address below each heading (at y 110 and 330).
    "sharedFolderUse4Pro": ("Your address", ["macOS and Linux:"] + [""] * 9 + ["Windows:"]),
    "sharedFolderUse5Pro": ("Done", [
        "Open, copy and save files in",
        "the shared folder as in any",
        "folder of your computer.",
        "",
        "Switch sharing off when you",
        "are finished.",
    ]),
    "usbUse1Pro": ("Copy over USB", ["Move files with a cable and", "a file manager."]),
    "usbUse2Pro": ("Step 1", ["Plug the device into", "your computer."]),
    "usbUse3Pro": ("Step 2", ["Open your file manager and", "pick the device."]),
    "usbUse4Pro": ("Step 3", ["Open the application's", "Documents folder."]),
    "usbUse5Pro": ("Step 4", ["Drag files into the folder,", "or out of it."]),
    "usbUse6Pro": ("Step 5", ["Eject the device before", "unplugging it."]),
    "emailUse1": ("Files by e-mail", ["Attachments you receive can", "be kept in your documents."]),
    "emailUse2": ("Step 1", ["Open the message with", "the attachment."]),
    "emailUse3": ("Step 2", ["Open the attachment with", "this application."]),
    "emailUse4": ("Step 3", ["It is copied into your", "documents folder."]),
}


def picture(heading, lines):
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" viewBox="0 0 {WIDTH} {HEIGHT}">',
        f'<rect x="0" y="0" width="{WIDTH}" height="{HEIGHT}" rx="10" fill="#2b2f36"/>',
        f'<rect x="0" y="0" width="{WIDTH}" height="56" rx="10" fill="#3d7bd9"/>',
        f'<text x="{WIDTH // 2}" y="36" font-family="sans-serif" font-size="20" font-weight="bold" '
        f'fill="#ffffff" text-anchor="middle">{escape(heading)}</text>',
    ]
    for index, line in enumerate(lines):
        parts.append(f'<text x="18" y="{90 + index * 22}" font-family="sans-serif" font-size="14" '
                     f'fill="#e8e8e8" xml:space="preserve">{escape(line)}</text>')
    parts.append("</svg>\n")
    return "\n".join(parts)


# The places menu's icons of the sharing places: a folder with a mark.
ICONS = {
    "shareFolder": '<circle cx="15" cy="15" r="4" fill="#2b2f36"/><path d="M9 20h12" stroke="#2b2f36" stroke-width="2"/>',
    "usbFolder": '<path d="M15 9v10M12 12l3-3 3 3M11 19h8" stroke="#2b2f36" stroke-width="2" fill="none"/>',
    "wifiFolder": '<path d="M9 14a8 8 0 0 1 12 0M11.5 16.5a4.5 4.5 0 0 1 7 0" stroke="#2b2f36" stroke-width="2" fill="none"/>'
                  '<circle cx="15" cy="19" r="1.5" fill="#2b2f36"/>',
    "ftpFolder": '<path d="M10 13h10M17 10l3 3-3 3M20 18H10M13 15l-3 3 3 3" stroke="#2b2f36" stroke-width="1.8" fill="none"/>',
    "emailFolder": '<rect x="9" y="11" width="12" height="9" fill="none" stroke="#2b2f36" stroke-width="1.6"/>'
                   '<path d="M9 11l6 5 6-5" stroke="#2b2f36" stroke-width="1.6" fill="none"/>',
}


def icon(mark):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="30" height="30" viewBox="0 0 30 30">\n'
            '<path d="M2 7h10l2 3h14v16H2z" fill="#6aa7f0"/>\n' + mark + '\n</svg>\n')


for name, mark in ICONS.items():
    with open(os.path.join(OUT, name + ".svg"), "w", encoding="utf-8") as out:
        out.write(icon(mark))

for name, (heading, lines) in PICTURES.items():
    with open(os.path.join(OUT, name + ".svg"), "w", encoding="utf-8") as out:
        out.write(picture(heading, lines))
