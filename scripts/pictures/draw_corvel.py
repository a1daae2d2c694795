#!/usr/bin/python3
"""Draws the pictures of the repair framework (resources/Corvel/Resources) and of its test
plug-in (tests/framework/resources). Run with /usr/bin/python3 (needs PIL)."""

import math
import os

from PIL import Image, ImageDraw, ImageFilter

import drawkit
from drawkit import (BG_LIGHT, BG_MID, BLUE, BLUE_HOVER, BLUE_PRESSED, BORDER, GREEN, GREY_ICON,
                     ORANGE, SS, WHITE)

OUT = drawkit.resources("Corvel", "Resources")
TEST_OUT = os.path.join(drawkit.ROOT, "tests", "framework", "resources")
Canvas = drawkit.saving_to(OUT)
TestCanvas = drawkit.saving_to(TEST_OUT)

DISABLED = (190, 196, 201, 255)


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
        c.save("btn_Blue_168x60_%s.png" % suffix)
    for suffix, fill, outline in (("N", BG_MID, BORDER), ("H", WHITE, BLUE),
                                  ("P", BORDER, (180, 188, 195, 255))):
        c = flat_button(168, 60, fill, outline, shadow=suffix != "P")
        c.save("btn_Gray_168x60_%s.png" % suffix)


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
        c.save("btn_Close_30x37_%s.png" % suffix)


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
    c.save("btn_sets_N.png")
    c = Canvas(30, 30)
    c.rrect(1, 1, 29, 29, 5, (0, 170, 230, 40))
    gear(c, 15, 15, 10, 7.6, 8, BLUE, (0, 0, 0, 0))
    c.save("btn_sets_H.png")


def draw_file_buttons():
    drawkit.file_buttons(Canvas)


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
    badge(64, GREEN, "ok").save("icon_ok_64x64.png")
    badge(64, ORANGE, "note").save("icon_note_64x64.png")
    badge(18, GREEN, "ok").save("icon_v_18.png")
    badge(18, ORANGE, "note").save("icon_!_18.png")


def draw_loader():
    # Eight dots fading round the circle; turned 45 degrees per step by the rotating label.
    c = Canvas(32, 32)
    for i in range(8):
        a = 2 * math.pi * i / 8 - math.pi / 2
        x, y = 16 + 11 * math.cos(a), 16 + 11 * math.sin(a)
        alpha = int(255 * (0.2 + 0.8 * (i + 1) / 8))
        r = 2.0 + 1.2 * (i + 1) / 8
        c.ellipse(x - r, y - r, x + r, y + r, fill=(0, 170, 230, alpha))
    c.save("movie_loading_32x32.png")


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
        c = TestCanvas(size, size)
        globe(c, size / 2, size / 2, size * 0.45, BLUE, WHITE)
        c.save(name)
    c = TestCanvas(100, 100)
    globe(c, 50, 50, 45, DISABLED, WHITE)
    c.save("icon_Test_100x100_D.png")
    # tab button: 2 normal, 1 selected
    drawkit.main_tab(TestCanvas, "Btn_Test_90x80_2.png", "Btn_Test_90x80_1.png",
                     lambda c, on: globe(c, 45, 40, 22, BLUE if on else GREY_ICON, WHITE))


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
