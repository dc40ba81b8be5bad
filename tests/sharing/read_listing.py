"""Reads a Wi-Fi page listing as a browser would and prints what it found as JSON.

Usage: read_listing.py URL
Output: {"status", "contentType", "tags", "anchors": [[href, text]], "buttons": [[name, value, text]], "texts",
         "downloads": {text: body}}
"""
import json
import sys
import urllib.parse
import urllib.request
from html.parser import HTMLParser


class Listing(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags = []
        self.anchors = []
        self.buttons = []
        self.texts = []
        self._href = None
        self._button = None
        self._text = ""

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag == "a":
            self._href = dict(attrs).get("href")
            self._text = ""
        if tag == "button":
            self._button = [dict(attrs).get("name"), dict(attrs).get("value")]
            self._text = ""

    def handle_endtag(self, tag):
        if tag == "a" and self._href is not None:
            self.anchors.append([self._href, self._text])
            self._href = None
        if tag == "button" and self._button is not None:
            self.buttons.append(self._button + [self._text])
            self._button = None

    def handle_data(self, data):
        if self._href is not None or self._button is not None:
            self._text += data
        self.texts.append(data)


def main():
    url = sys.argv[1]
    with urllib.request.urlopen(url) as response:
        status = response.status
        content_type = response.headers.get("Content-Type")
        page = response.read().decode("utf-8")
    listing = Listing()
    listing.feed(page)
    downloads = {}
    for href, text in listing.anchors:
        if text in ("X", "..") or href.endswith("/"):
            continue
        with urllib.request.urlopen(urllib.parse.urljoin(url, href)) as response:
            downloads[text] = response.read().decode("latin-1")
    json.dump({"status": status, "contentType": content_type, "tags": listing.tags,
               "anchors": listing.anchors, "buttons": listing.buttons, "texts": listing.texts, "downloads": downloads},
              sys.stdout)


if __name__ == "__main__":
    main()
