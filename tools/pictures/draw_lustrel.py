#!/usr/bin/python3
"""Draws the pictures of the Chrome page plug-in (resources/Lustrel/Resources, resource prefix
:/Chrome/Resources/). Run with /usr/bin/python3 (needs PIL)."""

import math
import os

from PIL import Image, ImageDraw

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "resources", "Lustrel", "Resources")

BLUE = (0, 170, 230, 255)
BLUE_DARK = (0, 138, 190, 255)
GREEN = (0, 200, 5, 255)
ORANGE = (255, 150, 0, 255)
WHITE = (255, 255, 255, 255)
BG_LIGHT = (244, 246, 248, 255)
BORDER = (213, 219, 224, 255)
GREY_ICON = (138, 148, 156, 255)
GREY_LIGHT = (168, 176, 183, 255)
GREY_PALE = (196, 202, 207, 255)
DISABLED = (190, 196, 201, 255)
DISABLED_LIGHT = (214, 218, 222, 255)

SS = 4  # supersampling factor


class Canvas:
    """Draws at SS times the size and scales down, for clean anti-aliased edges."""

    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.img = Image.new("RGBA", (w * SS, h * SS), fill)
        self.d = ImageDraw.Draw(self.img)

    def s(self, *v):
        return [round(x * SS) for x in v]

    def rect(self, x0, y0, x1, y1, fill):
        self.d.rectangle(self.s(x0, y0, x1, y1), fill=fill)

    def ellipse(self, x0, y0, x1, y1, fill=None, outline=None, width=1):
        self.d.ellipse(self.s(x0, y0, x1, y1), fill=fill, outline=outline,
                       width=max(1, round(width * SS)))

    def pieslice(self, x0, y0, x1, y1, start, end, fill):
        self.d.pieslice(self.s(x0, y0, x1, y1), start, end, fill=fill)

    def image(self):
        return self.img.resize((self.w, self.h), Image.LANCZOS)

    def save(self, name):
        os.makedirs(OUT, exist_ok=True)
        self.image().save(os.path.join(OUT, name))


def lens(c, cx, cy, r, colours, ring, centre):
    """The browser mark: a disc in three sectors around a ringed centre, with a thin gap between
    the sectors so the shape reads at 24 pixels too."""
    layer = Canvas(c.w, c.h)
    for i, colour in enumerate(colours):
        start = -90 + i * 120
        layer.pieslice(cx - r, cy - r, cx + r, cy + r, start, start + 120, colour)
    gap = max(0.8, r * 0.06)
    for i in range(3):
        a = math.radians(-90 + i * 120)
        # the ring colour from the centre past the rim parts the sectors; the disc mask below
        # cuts it at the rim
        x1, y1 = cx + math.cos(a) * (r + gap * 2), cy + math.sin(a) * (r + gap * 2)
        layer.d.line(layer.s(cx, cy, x1, y1), fill=ring, width=round(gap * 2 * SS))
    layer.ellipse(cx - r * 0.5, cy - r * 0.5, cx + r * 0.5, cy + r * 0.5, fill=ring)
    layer.ellipse(cx - r * 0.36, cy - r * 0.36, cx + r * 0.36, cy + r * 0.36, fill=centre)
    mask = Image.new("L", layer.img.size, 0)
    ImageDraw.Draw(mask).ellipse(layer.s(cx - r, cy - r, cx + r, cy + r), fill=255)
    clipped = Image.new("RGBA", layer.img.size, (0, 0, 0, 0))
    clipped.paste(layer.img, (0, 0), mask)
    c.img.alpha_composite(clipped)


COLOURED = ((BLUE, GREEN, ORANGE), WHITE, BLUE_DARK)
GREYED = ((GREY_ICON, GREY_LIGHT, GREY_PALE), WHITE, GREY_ICON)
DIMMED = ((DISABLED, DISABLED_LIGHT, DISABLED_LIGHT), WHITE, DISABLED)


def mark(c, cx, cy, r, style):
    colours, ring, centre = style
    lens(c, cx, cy, r, colours, ring, centre)


def icons():
    c = Canvas(24, 24)
    mark(c, 12, 12, 11, COLOURED)
    c.save("icon_Chrome_24.png")
    c = Canvas(100, 100)
    mark(c, 50, 50, 46, COLOURED)
    c.save("icon_Google_100x100.png")
    c = Canvas(100, 100)
    mark(c, 50, 50, 46, DIMMED)
    c.save("icon_Google_100x100_D.png")


def main_tab():
    """90x80 in the main window's tab column: 2 normal, 1 selected (as the other pages' tabs)."""
    c = Canvas(90, 80)
    mark(c, 45, 40, 21, GREYED)
    c.save("Btn_Google_90x80_2.png")
    c = Canvas(90, 80, WHITE)
    c.rect(0, 0, 3, 80, BLUE)
    mark(c, 45, 40, 21, COLOURED)
    c.save("Btn_Google_90x80_1.png")


def settings_tab():
    """81x70 in the settings dialog's tab column (#e9edf0): n normal, h hover, p selected."""
    c = Canvas(81, 70)
    mark(c, 40.5, 35, 19, GREYED)
    c.save("btn_google_81x70_n.png")
    c = Canvas(81, 70, BG_LIGHT)
    c.rect(0, 69, 81, 70, BORDER)
    mark(c, 40.5, 35, 19, COLOURED)
    c.save("btn_google_81x70_h.png")
    c = Canvas(81, 70, WHITE)
    c.rect(0, 0, 3, 70, BLUE)
    mark(c, 40.5, 35, 19, COLOURED)
    c.save("btn_google_81x70_p.png")


if __name__ == "__main__":
    icons()
    main_tab()
    settings_tab()
