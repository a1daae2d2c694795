#!/usr/bin/python3
"""Draws the pictures of the Internet Explorer plug-in (resources/Pallix/Resources): the browser
icons and the tab buttons of the main window and of the settings dialog.
Run with /usr/bin/python3 (needs PIL)."""

import os

from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "resources", "Pallix", "Resources")
FONT = "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"

TEXT = (52, 58, 62, 255)
BLUE = (0, 170, 230, 255)
BLUE_DARK = (0, 138, 190, 255)
ORANGE = (255, 150, 0, 255)
WHITE = (255, 255, 255, 255)
HOVER_BG = (221, 228, 234, 255)
GREY_ICON = (138, 148, 156, 255)
DISABLED = (190, 196, 201, 255)
DISABLED_RING = (214, 219, 223, 255)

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

    def text(self, cx, cy, text, size, fill):
        font = ImageFont.truetype(FONT, round(size * SS))
        self.d.text((cx * SS, cy * SS), text, font=font, fill=fill, anchor="mm")

    def save(self, name):
        os.makedirs(OUT, exist_ok=True)
        img = self.img.resize((self.w, self.h), Image.LANCZOS)
        img.save(os.path.join(OUT, name), optimize=True)


def orbit_layers(c, cx, cy, r, colour):
    """The orbit of the badge as two layers at canvas size: the half behind the disc and the
    half in front of it, tilted together."""
    w = max(1.2, r * 0.14)
    ring = Image.new("RGBA", c.img.size, (0, 0, 0, 0))
    ImageDraw.Draw(ring).ellipse(c.s(cx - r * 1.28, cy - r * 0.50, cx + r * 1.28, cy + r * 0.50),
                                 outline=colour, width=max(1, round(w * SS)))
    back = ring.copy()
    ImageDraw.Draw(back).rectangle((0, round(cy * SS), c.img.width, c.img.height), fill=(0, 0, 0, 0))
    front = ring
    ImageDraw.Draw(front).rectangle((0, 0, c.img.width, round(cy * SS)), fill=(0, 0, 0, 0))
    centre = (cx * SS, cy * SS)
    return (back.rotate(24, resample=Image.BICUBIC, center=centre),
            front.rotate(24, resample=Image.BICUBIC, center=centre))


def browser_icon(c, cx, cy, r, disc, letter, ring):
    """A flat browser badge: a disc with a bold lower-case e, circled by a tilted orbit."""
    back, front = orbit_layers(c, cx, cy, r, ring)
    c.img.alpha_composite(back)
    c.ellipse(cx - r, cy - r, cx + r, cy + r, fill=disc)
    c.text(cx, cy + r * 0.02, "e", r * 1.55, letter)
    c.img.alpha_composite(front)


def draw_icons():
    for size, name in ((24, "icon_IE_24.png"), (100, "icon_IE_100x100.png")):
        c = Canvas(size, size)
        r = size * 0.40
        browser_icon(c, size / 2, size / 2, r, BLUE, WHITE, ORANGE)
        c.save(name)
    c = Canvas(100, 100)
    browser_icon(c, 50, 50, 40, DISABLED, WHITE, DISABLED_RING)
    c.save("icon_IE_100x100_D.png")


def tab(w, h, bg, accent, disc, caption, name, icon_r, caption_size):
    c = Canvas(w, h, bg)
    if accent:
        c.rect(0, 0, 3, h, accent)
    cy = h * 0.42
    browser_icon(c, w / 2, cy, icon_r, disc, WHITE, ORANGE if disc != GREY_ICON else DISABLED)
    c.text(w / 2, h * 0.82, "IE", caption_size, caption)
    c.save(name)


def draw_tabs():
    # Main window tab column (90 x 80): 2 is the normal picture, 1 the selected one.
    tab(90, 80, (0, 0, 0, 0), None, GREY_ICON, TEXT, "Btn_IE_90x80_2.png", 19, 11)
    tab(90, 80, WHITE, BLUE, BLUE, BLUE_DARK, "Btn_IE_90x80_1.png", 19, 11)
    # Settings dialog tab column (81 x 70): normal, pressed (selected), hover.
    tab(81, 70, (0, 0, 0, 0), None, GREY_ICON, TEXT, "btn_IE_81x70_n.png", 16, 10)
    tab(81, 70, WHITE, BLUE, BLUE, BLUE_DARK, "btn_IE_81x70_p.png", 16, 10)
    tab(81, 70, HOVER_BG, None, BLUE, TEXT, "btn_IE_81x70_h.png", 16, 10)


if __name__ == "__main__":
    draw_icons()
    draw_tabs()
