#!/usr/bin/env python3
"""Refreshes english.ts from the sources: lupdate collects every translatable text of the
deliverables, then each English translation is set to its source text, so english.qm carries
every message (an empty translation file would not install).

Run after texts changed:  python3 translations/update_english.py
"""
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SOURCES = ["shell", "app", "framework", "controls", "plugins", "crashreporter"]
TS = os.path.join(HERE, "english.ts")


def lupdate():
    for tool in ("lupdate", "/usr/lib/qt5/bin/lupdate"):
        try:
            dirs = [os.path.join(ROOT, d) for d in SOURCES if os.path.isdir(os.path.join(ROOT, d))]
            subprocess.run([tool, "-no-obsolete", "-locations", "none", "-target-language",
                            "en_US", "-I", ROOT] + dirs + ["-ts", TS],
                           check=True, stdout=subprocess.DEVNULL)
            return
        except FileNotFoundError:
            continue
    sys.exit("lupdate not found (Debian package qttools5-dev-tools)")


def fill():
    tree = ET.parse(TS)
    for message in tree.iter("message"):
        source = message.find("source")
        translation = message.find("translation")
        if source is None or translation is None:
            continue
        if message.get("numerus") == "yes":
            translation.clear()
            for _ in range(2):
                ET.SubElement(translation, "numerusform").text = source.text
        else:
            translation.attrib.pop("type", None)
            translation.text = source.text
        translation.attrib.pop("type", None)
    with open(TS, "wb") as out:
        out.write(b'<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n')
        tree.write(out, encoding="utf-8", xml_declaration=False)
        out.write(b"\n")


if __name__ == "__main__":
    lupdate()
    fill()
