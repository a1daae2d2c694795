#!/usr/bin/env python3
"""Draws the crash reporter's pictures into resources/Crashwick/.

Run with /usr/bin/python3 (Debian's python3-pil). Writes Crashwick.ico (16 to 256 pixels):
a program window in the accent blue, cracked, with an orange warning badge.
"""
import os
import sys

from PIL import Image, ImageDraw

ACCENT = (0, 170, 230, 255)
ACCENT_DARK = (0, 128, 178, 255)
TEXT = (52, 58, 62, 255)
WARNING = (240, 140, 0, 255)
WHITE = (255, 255, 255, 255)
LIGHT = (233, 237, 240, 255)

SCALE = 4  # draw large, then reduce: smooth edges at every size


def draw_icon(size):
    s = size * SCALE
    u = s / 256.0  # drawing unit: coordinates are given on a 256 grid
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)

    def box(x0, y0, x1, y1):
        return [x0 * u, y0 * u, x1 * u, y1 * u]

    # Tile
    d.rounded_rectangle(box(8, 8, 248, 248), radius=48 * u, fill=ACCENT)
    # Program window
    d.rounded_rectangle(box(44, 52, 212, 196), radius=14 * u, fill=WHITE)
    d.rounded_rectangle(box(44, 52, 212, 84), radius=14 * u, fill=LIGHT)
    d.rectangle(box(44, 70, 212, 84), fill=LIGHT)
    if size >= 24:
        for i, x in enumerate((64, 84, 104)):
            d.ellipse(box(x - 6, 62, x + 6, 74), fill=(ACCENT if i else WARNING))
    # Crack across the window
    crack = [(128, 84), (112, 116), (140, 134), (116, 164), (132, 196)]
    d.line([(x * u, y * u) for x, y in crack], fill=ACCENT_DARK, width=max(1, int(12 * u)), joint="curve")
    # Warning badge
    d.ellipse(box(150, 150, 238, 238), fill=WARNING, outline=WHITE, width=max(1, int(8 * u)))
    d.rounded_rectangle(box(187, 166, 201, 206), radius=6 * u, fill=WHITE)
    d.ellipse(box(186, 212, 202, 228), fill=WHITE)

    return img.resize((size, size), Image.LANCZOS)


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out_dir = os.path.join(root, "resources", "Crashwick")
    os.makedirs(out_dir, exist_ok=True)
    sizes = [16, 24, 32, 48, 64, 128, 256]
    images = [draw_icon(n) for n in sizes]
    path = os.path.join(out_dir, "Crashwick.ico")
    images[-1].save(path, format="ICO", sizes=[(n, n) for n in sizes], append_images=images[:-1])
    if len(sys.argv) > 1:  # optional preview sheet for a look at every size
        sheet = Image.new("RGBA", (sum(sizes) + 10 * len(sizes), 256), (244, 246, 248, 255))
        x = 0
        for n, im in zip(sizes, images):
            sheet.paste(im, (x, 0), im)
            x += n + 10
        sheet.save(sys.argv[1])
    print(path)


if __name__ == "__main__":
    main()
