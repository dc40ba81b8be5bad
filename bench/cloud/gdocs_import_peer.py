#!/usr/bin/env python3
"""The peer of the spreadsheet import benchmark: the same conversion in Python.

Signs in, finds the spreadsheet by title, takes its first worksheet's cells feed, rewrites the formulas'
relative R1C1 references into A1 form and writes the cells as CSV.

Usage: gdocs_import_peer.py BASE TITLE OUT.csv   (account from FOLIVANT_GOOGLE_LOGIN / _PASSWORD)
"""
import csv
import os
import re
import sys
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET

ATOM = "{http://www.w3.org/2005/Atom}"
GS = "{http://schemas.google.com/spreadsheets/2006}"
WORKSHEETS = "http://schemas.google.com/spreadsheets/2006#worksheetsfeed"
CELLS = "http://schemas.google.com/spreadsheets/2006#cellsfeed"
RELATIVE = re.compile(r"(?<![A-Za-z0-9_.$])R(?:\[(-?\d+)\])?C(?:\[(-?\d+)\])?(?!\d)")


def column_letters(index):
    letters = ""
    index += 1
    while index:
        index, rest = divmod(index - 1, 26)
        letters = chr(65 + rest) + letters
    return letters


def to_a1(formula, row, column):
    def replace(match):
        if match.group(1) is None and match.group(2) is None:
            return match.group(0)
        r = row + int(match.group(1) or 0)
        c = column + int(match.group(2) or 0)
        if r < 0 or c < 0 or c >= 255:
            return match.group(0)
        return "%s%d" % (column_letters(c), r + 1)

    parts = formula.split('"')
    for i in range(0, len(parts), 2):  # outside quotes
        parts[i] = RELATIVE.sub(replace, parts[i])
    return '"'.join(parts)


def main():
    base, title, out = sys.argv[1:4]
    form = urllib.parse.urlencode({"Email": os.environ["FOLIVANT_GOOGLE_LOGIN"],
                                   "Passwd": os.environ["FOLIVANT_GOOGLE_PASSWORD"],
                                   "accountType": "HOSTED_OR_GOOGLE", "service": "wise", "source": "peer"})
    answer = urllib.request.urlopen(base + "/accounts/ClientLogin", form.encode()).read().decode()
    auth = dict(line.split("=", 1) for line in answer.splitlines() if "=" in line)["Auth"]
    headers = {"Authorization": "GoogleLogin auth=" + auth, "GData-Version": "3.0"}

    def feed(url):
        return ET.fromstring(urllib.request.urlopen(urllib.request.Request(url, headers=headers)).read())

    def link(entry, rel):
        return next(l.get("href") for l in entry.findall(ATOM + "link") if l.get("rel") == rel)

    sheets = feed(base + "/feeds/spreadsheets/private/full")
    sheet = next(e for e in sheets.findall(ATOM + "entry") if e.findtext(ATOM + "title") == title)
    worksheet = feed(link(sheet, WORKSHEETS)).find(ATOM + "entry")
    rows = {}
    for entry in feed(link(worksheet, CELLS)).findall(ATOM + "entry"):
        cell = entry.find(GS + "cell")
        row, column = int(cell.get("row")) - 1, int(cell.get("col")) - 1
        value = cell.get("inputValue")
        if value.startswith("="):
            value = to_a1(value, row, column)
        rows.setdefault(row, {})[column] = value
    with open(out, "w", newline="") as target:
        writer = csv.writer(target)
        for row in range(max(rows) + 1 if rows else 0):
            cells = rows.get(row, {})
            writer.writerow([cells.get(c, "") for c in range(max(cells) + 1 if cells else 0)])


if __name__ == "__main__":
    main()
