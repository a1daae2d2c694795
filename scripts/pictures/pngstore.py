"""Lossless PNG writing for the drawing scripts, in the form that Qt decodes fastest."""
import os

from PIL import Image


def store(img, path):
    """Writes the picture with a palette when it has at most 256 colours (transparency included),
    else as RGB when it is opaque, else as RGBA, and checks that it reads back unchanged.
    zlib's fastest level also decodes faster than its smallest output: a window's first paint
    waits for the decoding of its pictures."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    img = img.convert("RGBA")
    colours = img.getcolors(256)
    if colours:
        index = {c: i for i, (_, c) in enumerate(colours)}
        out = Image.new("P", img.size)
        out.putpalette([v for _, c in colours for v in c[:3]])
        out.putdata([index[p] for p in img.getdata()])
        alphas = bytes(c[3] for _, c in colours)
        extra = {"transparency": alphas} if any(a != 255 for a in alphas) else {}
        # Whole bytes per pixel: Qt unpacks smaller palette indexes row by row.
        out.save(path, compress_level=1, bits=8, **extra)
    elif img.getextrema()[3] == (255, 255):
        img.convert("RGB").save(path, compress_level=1)
    else:
        img.save(path, compress_level=1)
    assert list(Image.open(path).convert("RGBA").getdata()) == list(img.getdata()), path
