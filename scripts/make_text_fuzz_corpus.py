#!/usr/bin/env python3
"""Writes the seed corpora of the text codec fuzz targets (fuzz/<target>/corpus)."""
import os
import plistlib
import struct
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz")

PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c6360f8cfc0f01f0005000201a5d5"
    "e0c40000000049454e44ae426082")

RTF_SEEDS = {
    "tables.rtf": b"{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}{\\f1 Times;}}"
                  b"{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
                  b"\\pard\\qc\\f1\\fs36\\b\\i\\ul\\strike\\cf1\\cb2\\chcbpat2 Title\\par"
                  b"\\pard\\qj\\plain caf\\'e9 {\\*\\ignored x}\\tab end\\line next}",
    "unicode.rtf": b"{\\rtf1\\uc1 emoji \\u-10179?\\u-8704? \\uc2\\u8364\\'80\\'80 done\\uc0\\u233 }",
    "picture.rtf": b"{\\rtf1 a{\\pict\\pngblip\\picw1\\pich1\\picwgoal20\\pichgoal20 " + PNG.hex().encode() + b"}b}",
    "attachment.rtf": b"{\\rtf1 x{{\\NeXTGraphic Pasted Graphic.png \\width40 \\height40\n}\\'ac}y}",
    "binary.rtf": b"{\\rtf1 a{\\*\\blob\\bin5 {}}\\\\}b{\\field{\\*\\fldinst HYPERLINK}{\\fldrslt link}}}",
    "nested.rtf": b"{\\rtf1 " + b"{" * 600 + b"deep" + b"}" * 600 + b"}",
    "plain.txt": "plain text, caf\u00e9".encode("utf-8"),
}


def flat(entries):
    out = b"rtfd" + struct.pack("<II", 1, len(entries))
    for name, data in entries:
        encoded = name.encode("utf-8")
        out += struct.pack("<I", len(encoded)) + encoded + struct.pack("<I", len(data)) + data
    return out


FLAT_SEEDS = {
    "package.rtfd": flat([("TXT.rtf", b"{\\rtf1 see {{\\NeXTGraphic image.png \\width20 \\height20\n}\\'ac} here}"),
                          ("image.png", PNG)]),
    "hostile.rtfd": flat([("TXT.rtf", b"{\\rtf1 {{\\NeXTGraphic ../x.png}\\'ac}}"), ("../x.png", PNG)]),
    "foreign.rtfd": b"rtfd\0\0\0\0\3\0\0\0" + b"junk{\\rtf1 hello}\0tail",
    "rtf.rtf": RTF_SEEDS["tables.rtf"],
}


def keyed_archive(objects, root):
    return plistlib.dumps({"$archiver": "NSKeyedArchiver", "$version": 100000,
                           "$top": {"root": plistlib.UID(root)}, "$objects": objects},
                          fmt=plistlib.FMT_BINARY, sort_keys=False)


def runs_archive():
    U = plistlib.UID
    objects = [
        "$null",
        {"$class": U(2), "NSString": U(3), "NSAttributes": U(4), "NSAttributeInfo": U(14)},
        {"$classname": "NSAttributedString", "$classes": ["NSAttributedString", "NSObject"]},
        "Hello bold world",
        {"$class": U(5), "NS.objects": [U(6), U(9)]},
        {"$classname": "NSArray", "$classes": ["NSArray", "NSObject"]},
        {"$class": U(7), "NS.keys": [], "NS.objects": []},
        {"$classname": "NSDictionary", "$classes": ["NSDictionary", "NSObject"]},
        "NSFont",
        {"$class": U(7), "NS.keys": [U(8), U(12)], "NS.objects": [U(10), U(13)]},
        {"$class": U(11), "NSName": U(15), "NSSize": 14.0},
        {"$classname": "UIFont", "$classes": ["UIFont", "NSObject"]},
        "NSUnderline",
        1,
        b"\x06\x00\x04\x01\x06\x00",
        "Helvetica-Bold",
    ]
    return keyed_archive(objects, 1)


def single_archive():
    U = plistlib.UID
    objects = [
        "$null",
        {"$class": U(2), "NSString": U(3), "NSAttributes": U(4)},
        {"$classname": "NSMutableAttributedString", "$classes": ["NSMutableAttributedString", "NSObject"]},
        {"$class": U(5), "NS.string": "caf\u00e9 \U0001F600"},
        {"$class": U(6), "NS.keys": [U(7)], "NS.objects": [U(8)]},
        {"$classname": "NSMutableString", "$classes": ["NSMutableString", "NSString", "NSObject"]},
        {"$classname": "NSDictionary", "$classes": ["NSDictionary", "NSObject"]},
        "NSColor",
        {"$class": U(9), "NSColorSpace": 1, "NSRGB": b"1 0 0\0"},
        {"$classname": "UIColor", "$classes": ["UIColor", "NSObject"]},
    ]
    return keyed_archive(objects, 1)


ARCHIVE_SEEDS = {
    "runs.rta": runs_archive(),
    "single.rta": single_archive(),
    "cycle.rta": keyed_archive(["$null", {"NSString": plistlib.UID(1), "NSAttributes": plistlib.UID(1),
                                          "NSAttributeInfo": plistlib.UID(7)}], 1),
}


def write(target, seeds):
    folder = os.path.join(ROOT, target, "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    write("rtf_reader", RTF_SEEDS)
    write("rtfd_flat", FLAT_SEEDS)
    write("attributed_string_archive", ARCHIVE_SEEDS)
    return 0


if __name__ == "__main__":
    sys.exit(main())
