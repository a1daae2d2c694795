#!/usr/bin/python3
"""Draws the pictures of the repair framework (resources/Corvel/Resources) and of its test
plug-in (tests/framework/resources). Run with /usr/bin/python3 (needs PIL)."""

import math
import os

from PIL import Image, ImageDraw, ImageFilter

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "resources", "Corvel", "Resources")
TEST_OUT = os.path.join(ROOT, "tests", "framework", "resources")

TEXT = (52, 58, 62, 255)
BLUE = (0, 170, 230, 255)
BLUE_HOVER = (38, 190, 245, 255)
BLUE_PRESSED = (0, 138, 190, 255)
GREEN = (0, 200, 5, 255)
ORANGE = (255, 150, 0, 255)
ORANGE_DARK = (240, 140, 0, 255)
WHITE = (255, 255, 255, 255)
BG_LIGHT = (244, 246, 248, 255)
BG_MID = (233, 237, 240, 255)
BORDER = (213, 219, 224, 255)
GREY_ICON = (138, 148, 156, 255)
DISABLED = (190, 196, 201, 255)

SS = 4  # supersampling factor


class Canvas:
    """Draws at SS times the size and scales down, for clean anti-aliased edges."""

    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.img = Image.new("RGBA", (w * SS, h * SS), fill)
        self.d = ImageDraw.Draw(self.img)

    def s(self, *v):
        return [round(x * SS) for x in v]

    def rrect(self, x0, y0, x1, y1, r, fill, outline=None, width=1):
        self.d.rounded_rectangle(self.s(x0, y0, x1, y1), radius=r * SS, fill=fill,
                                 outline=outline, width=max(1, round(width * SS)))

    def rect(self, x0, y0, x1, y1, fill):
        self.d.rectangle(self.s(x0, y0, x1, y1), fill=fill)

    def ellipse(self, x0, y0, x1, y1, fill=None, outline=None, width=1):
        self.d.ellipse(self.s(x0, y0, x1, y1), fill=fill, outline=outline,
                       width=max(1, round(width * SS)))

    def line(self, pts, fill, width):
        self.d.line([round(c * SS) for p in pts for c in p], fill=fill, width=round(width * SS),
                    joint="curve")
        r = width * SS / 2
        for (x, y) in (pts[0], pts[-1]):
            self.d.ellipse((x * SS - r, y * SS - r, x * SS + r, y * SS + r), fill=fill)

    def polygon(self, pts, fill):
        self.d.polygon([(x * SS, y * SS) for (x, y) in pts], fill=fill)

    def image(self):
        return self.img.resize((self.w, self.h), Image.LANCZOS)

    def save(self, folder, name):
        os.makedirs(folder, exist_ok=True)
        self.image().save(os.path.join(folder, name))


def save(img, folder, name):
    os.makedirs(folder, exist_ok=True)
    img.save(os.path.join(folder, name))


# ---- buttons --------------------------------------------------------------------------------

def flat_button(w, h, fill, outline=None, shadow=True):
    c = Canvas(w, h)
    if shadow:
        c.rrect(1, 2, w - 1, h - 1, 5, (52, 58, 62, 40))
    c.rrect(1, 1, w - 1, h - 2, 5, fill, outline=outline, width=1)
    return c


def draw_buttons():
    for suffix, fill in (("N", BLUE), ("H", BLUE_HOVER), ("P", BLUE_PRESSED)):
        c = flat_button(168, 60, fill, shadow=suffix != "P")
        if suffix == "H":   # a light top edge makes the hover state read at a glance
            c.rrect(1, 1, 167, 6, 5, (255, 255, 255, 60))
        c.save(OUT, "btn_Blue_168x60_%s.png" % suffix)
    for suffix, fill, outline in (("N", BG_MID, BORDER), ("H", WHITE, BLUE),
                                  ("P", BORDER, (180, 188, 195, 255))):
        c = flat_button(168, 60, fill, outline, shadow=suffix != "P")
        c.save(OUT, "btn_Gray_168x60_%s.png" % suffix)


def cross(c, cx, cy, r, colour, width):
    c.line([(cx - r, cy - r), (cx + r, cy + r)], colour, width)
    c.line([(cx - r, cy + r), (cx + r, cy - r)], colour, width)


def draw_close():
    for suffix in ("N", "H", "P"):
        c = Canvas(30, 37)
        colour = GREY_ICON
        if suffix != "N":
            c.rrect(2, 5, 28, 31, 4, BLUE if suffix == "H" else BLUE_PRESSED)
            colour = WHITE
        cross(c, 15, 18, 5.5, colour, 2.2)
        c.save(OUT, "btn_Close_30x37_%s.png" % suffix)


def gear(c, cx, cy, r_out, r_in, teeth, colour, hole_fill):
    pts = []
    for i in range(teeth * 4):
        a = 2 * math.pi * i / (teeth * 4)
        r = r_out if (i % 4) in (1, 2) else r_in
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    c.polygon(pts, colour)
    c.ellipse(cx - r_in * 0.45, cy - r_in * 0.45, cx + r_in * 0.45, cy + r_in * 0.45, fill=hole_fill)


def draw_sets():
    c = Canvas(30, 30)
    gear(c, 15, 15, 10, 7.6, 8, GREY_ICON, (0, 0, 0, 0))
    c.save(OUT, "btn_sets_N.png")
    c = Canvas(30, 30)
    c.rrect(1, 1, 29, 29, 5, (0, 170, 230, 40))
    gear(c, 15, 15, 10, 7.6, 8, BLUE, (0, 0, 0, 0))
    c.save(OUT, "btn_sets_H.png")


def folder(c, x, y, w, h, back, front):
    c.rrect(x, y, x + w * 0.45, y + h * 0.3, 1.5, back)
    c.rrect(x, y + h * 0.15, x + w, y + h, 2, back)
    c.rrect(x, y + h * 0.32, x + w, y + h, 2, front)


def draw_file_buttons():
    c = Canvas(32, 32)
    c.rrect(0.5, 0.5, 31.5, 31.5, 4, WHITE, outline=BORDER)
    folder(c, 7, 8, 18, 15, ORANGE_DARK, ORANGE)
    c.save(OUT, "Btn_file_32x32_n.png")
    c = Canvas(32, 32)
    c.rrect(0.5, 0.5, 31.5, 31.5, 4, (230, 246, 252, 255), outline=BLUE)
    folder(c, 7, 8, 18, 15, ORANGE_DARK, ORANGE)
    c.save(OUT, "Btn_file_32x32_h.png")


# ---- frames ---------------------------------------------------------------------------------

def shadowed_panel(w, h, box, radius, blur, top_accent=0):
    """A white panel at `box` on a transparent canvas with a soft shadow to the lower right."""
    shadow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    sd = ImageDraw.Draw(shadow)
    x0, y0, x1, y1 = box
    sd.rounded_rectangle((x0 + 3, y0 + 4, x1 + 3, y1 + 4), radius=radius, fill=(52, 58, 62, 90))
    shadow = shadow.filter(ImageFilter.GaussianBlur(blur))
    c = Canvas(w, h)
    c.rrect(x0, y0, x1, y1, radius, WHITE, outline=BORDER, width=1)
    if top_accent:
        c.rrect(x0, y0, x1, y0 + top_accent + radius, radius, BLUE)
        c.rect(x0, y0 + top_accent, x1, y0 + top_accent + radius + 1, WHITE)
        c.rect(x0, y0 + top_accent, x0 + 1 / SS * 4, y0 + top_accent + radius + 1, BORDER)
        c.rect(x1 - 1 / SS * 4, y0 + top_accent, x1, y0 + top_accent + radius + 1, BORDER)
    panel = c.image()
    return Image.alpha_composite(shadow, panel)


def draw_border():
    # Nine-slice frame for border widths 5 (left), 3 (top), 15 (right), 15 (bottom): the top
    # edge carries the accent, the right and bottom edges the shadow.
    w = h = 48
    shadow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    sd = ImageDraw.Draw(shadow)
    sd.rectangle((2, 2, w - 10, h - 10), fill=(52, 58, 62, 110))
    shadow = shadow.filter(ImageFilter.GaussianBlur(4))
    panel = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    pd = ImageDraw.Draw(panel)
    pd.rectangle((0, 0, w - 16, h - 16), fill=WHITE, outline=BORDER)
    pd.rectangle((0, 0, w - 16, 2), fill=BLUE)
    save(Image.alpha_composite(shadow, panel), OUT, "border_5-3-15-15.png")


def draw_result_background():
    w, h = 792, 492
    img = shadowed_panel(w, h, (18, 8, 770, 478), 6, 6, top_accent=3)
    d = ImageDraw.Draw(img)
    # title strip and list header, behind the form's rows (margins 36, 21)
    d.rectangle((19, 12, 769, 57), fill=BG_LIGHT)
    d.line((19, 58, 769, 58), fill=BORDER)
    d.rectangle((37, 148, 755, 171), fill=BG_MID)
    save(img, OUT, "bg_result_792x492.png")


# ---- icons ----------------------------------------------------------------------------------

def check(c, pts, colour, width):
    c.line(pts, colour, width)


def badge(size, fill, kind):
    c = Canvas(size, size)
    m = size * 0.04
    c.ellipse(m, m, size - m, size - m, fill=fill)
    if kind == "ok":
        check(c, [(size * 0.28, size * 0.52), (size * 0.44, size * 0.67), (size * 0.72, size * 0.36)],
              WHITE, size * 0.1)
    else:
        c.rrect(size * 0.455, size * 0.22, size * 0.545, size * 0.6, size * 0.045, WHITE)
        c.ellipse(size * 0.44, size * 0.68, size * 0.56, size * 0.8, fill=WHITE)
    return c


def draw_icons():
    badge(64, GREEN, "ok").save(OUT, "icon_ok_64x64.png")
    badge(64, ORANGE, "note").save(OUT, "icon_note_64x64.png")
    badge(18, GREEN, "ok").save(OUT, "icon_v_18.png")
    badge(18, ORANGE, "note").save(OUT, "icon_!_18.png")


def draw_loader():
    # Eight dots fading round the circle; turned 45 degrees per step by the rotating label.
    c = Canvas(32, 32)
    for i in range(8):
        a = 2 * math.pi * i / 8 - math.pi / 2
        x, y = 16 + 11 * math.cos(a), 16 + 11 * math.sin(a)
        alpha = int(255 * (0.2 + 0.8 * (i + 1) / 8))
        r = 2.0 + 1.2 * (i + 1) / 8
        c.ellipse(x - r, y - r, x + r, y + r, fill=(0, 170, 230, alpha))
    c.save(OUT, "movie_loading_32x32.png")


# ---- test plug-in ---------------------------------------------------------------------------

def globe(c, cx, cy, r, fill, line):
    c.ellipse(cx - r, cy - r, cx + r, cy + r, fill=fill)
    w = max(1.0, r * 0.09)
    c.ellipse(cx - r * 0.45, cy - r, cx + r * 0.45, cy + r, outline=line, width=w)
    c.line([(cx, cy - r), (cx, cy + r)], line, w)
    c.line([(cx - r, cy), (cx + r, cy)], line, w)
    c.line([(cx - r * 0.86, cy - r * 0.5), (cx + r * 0.86, cy - r * 0.5)], line, w)
    c.line([(cx - r * 0.86, cy + r * 0.5), (cx + r * 0.86, cy + r * 0.5)], line, w)


def draw_test_plugin():
    for size, name in ((24, "icon_Test_24.png"), (100, "icon_Test_100x100.png")):
        c = Canvas(size, size)
        globe(c, size / 2, size / 2, size * 0.45, BLUE, WHITE)
        c.save(TEST_OUT, name)
    c = Canvas(100, 100)
    globe(c, 50, 50, 45, DISABLED, WHITE)
    c.save(TEST_OUT, "icon_Test_100x100_D.png")
    # tab button: 2 normal, 1 selected
    c = Canvas(90, 80)
    globe(c, 45, 40, 22, GREY_ICON, WHITE)
    c.save(TEST_OUT, "Btn_Test_90x80_2.png")
    c = Canvas(90, 80, WHITE)
    c.rect(0, 0, 3, 80, BLUE)
    globe(c, 45, 40, 22, BLUE, WHITE)
    c.save(TEST_OUT, "Btn_Test_90x80_1.png")


if __name__ == "__main__":
    draw_buttons()
    draw_close()
    draw_sets()
    draw_file_buttons()
    draw_border()
    draw_result_background()
    draw_icons()
    draw_loader()
    draw_test_plugin()
