#!/usr/bin/python3
"""Draws the pictures of the one-click plug-in (resources/Tapwell/Resources): the home tab, the
Repair button, the Windows 8 default-browser button, the tile background, the busy ring and the
three browser marks. Run with /usr/bin/python3 (needs PIL)."""

import os

from PIL import Image, ImageDraw, ImageFilter

import drawkit
from drawkit import (BG_MID, BLUE, BLUE_DARK, BLUE_HOVER, BLUE_PRESSED, BORDER, CLEAR, GREEN,
                     GREY_ICON, ORANGE, SS, WHITE, chrome_mark, firefox_mark, ie_mark)

OUT = drawkit.resources("Tapwell", "Resources")
Canvas = drawkit.saving_to(OUT, optimize=True)

BLUE_PALE = (226, 244, 251, 255)
DISABLED = (190, 196, 201, 255)
DISABLED_LIGHT = (214, 219, 223, 255)


# ---- browser marks ---------------------------------------------------------------------------
# The same shapes as the browser plug-ins' own pictures, so a browser looks alike on its tab and
# on the one-click tiles.

IE_COLOURED = (BLUE, WHITE, ORANGE)
IE_DIMMED = (DISABLED, WHITE, DISABLED_LIGHT)
CHROME_COLOURED = ((BLUE, GREEN, ORANGE), WHITE, BLUE_DARK)
CHROME_DIMMED = ((DISABLED, DISABLED_LIGHT, DISABLED_LIGHT), WHITE, DISABLED)
# Firefox in the Firefox plug-in's colours: globe, its lines, tail, tail's dark and light ends.
FIREFOX_COLOURED = (BLUE, (110, 210, 245, 255), ORANGE, (240, 110, 0, 255), (255, 196, 60, 255))
FIREFOX_DIMMED = ((178, 185, 191, 255), (222, 226, 229, 255), (196, 202, 207, 255),
                  (178, 185, 191, 255), (222, 226, 229, 255))


def draw_browser_icons():
    for size, suffix, ie, chrome, firefox in (
            (100, "100x100.png", IE_COLOURED, CHROME_COLOURED, FIREFOX_COLOURED),
            (100, "100x100_D.png", IE_DIMMED, CHROME_DIMMED, FIREFOX_DIMMED)):
        c = Canvas(size, size)
        ie_mark(c, 50, 50, 40, *ie)
        c.save("icon_IE_" + suffix)
        c = Canvas(size, size)
        chrome_mark(c, 50, 50, 46, *chrome)
        c.save("icon_Google_" + suffix)
        c = Canvas(size, size)
        firefox_mark(c, 50, 50, 46, *firefox)
        c.save("icon_FireFox_" + suffix)
    c = Canvas(24, 24)
    ie_mark(c, 12, 12, 9.6, *IE_COLOURED)
    c.save("icon_IE_24.png")
    c = Canvas(24, 24)
    chrome_mark(c, 12, 12, 11, *CHROME_COLOURED)
    c.save("icon_Chrome_24.png")
    c = Canvas(24, 24)
    firefox_mark(c, 12, 12, 11, *FIREFOX_COLOURED)
    c.save("icon_Firefox_24.png")


# ---- the home tab ----------------------------------------------------------------------------

def house(c, cx, cy, s, colour, tick):
    """A house of width 2s with a tick in its body: one click repairs the whole home."""
    roof = [(cx - s, cy - s * 0.05), (cx, cy - s * 0.95), (cx + s, cy - s * 0.05)]
    c.line(roof, colour, s * 0.2)
    c.rrect(cx - s * 0.72, cy - s * 0.2, cx + s * 0.72, cy + s * 0.8, s * 0.12, colour)
    c.line([(cx - s * 0.32, cy + s * 0.28), (cx - s * 0.06, cy + s * 0.52), (cx + s * 0.36, cy + s * 0.06)],
           tick, s * 0.16)


def draw_home_tab():
    drawkit.main_tab(Canvas, "Btn_home_90x80_2.png", "Btn_home_90x80_1.png",
                     lambda c, on: house(c, 45, 40, 20, BLUE if on else GREY_ICON, WHITE))


# ---- buttons ---------------------------------------------------------------------------------

def draw_repair_button():
    """The 250 x 84 Repair button: blue, a lighter top edge on hover, darker and lower pressed."""
    for suffix, fill, shadow in (("N", BLUE, True), ("H", BLUE_HOVER, True), ("P", BLUE_PRESSED, False)):
        c = Canvas(250, 84)
        if shadow:
            c.rrect(2, 4, 248, 83, 8, (52, 58, 62, 45))
        top = 3 if suffix == "P" else 1
        c.rrect(2, top, 248, 81, 8, fill)
        if suffix == "H":
            c.rrect(2, top, 248, top + 8, 8, (255, 255, 255, 70))
        c.save("btn_blue_250x84_%s.png" % suffix)


def draw_win8_button():
    """The Windows 8 default-browser button (160 x 30), shaped like the combo boxes beside it:
    white with a border; hover lights the border blue, pressed fills it pale blue."""
    for suffix, fill, outline in (("n", WHITE, BORDER), ("h", WHITE, BLUE), ("p", BLUE_PALE, BLUE_DARK)):
        c = Canvas(160, 30)
        c.rrect(0.5, 0.5, 159.5, 29.5, 3, fill, outline=outline, width=1)
        # the "choose" hint at the right end, where the combo boxes have their arrow
        cx, cy = 146, 15
        colour = GREY_ICON if suffix == "n" else BLUE
        c.line([(cx - 4, cy - 2), (cx, cy + 2), (cx + 4, cy - 2)], colour, 1.6)
        c.save("bg_b_win8_160x30_%s.png" % suffix)


# ---- finish badge, tile background and ring --------------------------------------------------

def draw_badge():
    c = Canvas(64, 64)
    c.ellipse(4, 4, 60, 60, fill=GREEN)
    c.line([(19, 33), (28, 42), (46, 23)], WHITE, 5.5)
    c.save("bg_v_64x64.png")


def draw_tile_background():
    """The 240 x 315 tile: a white card with a pale blue top and a blue edge. The tile shows it at
    40 % opacity while idle and in full when the browser is repaired or the mouse is over a
    result, so the card must read clearly stronger in full."""
    w, h = 240, 315
    img = Image.new("RGBA", (w * SS, h * SS), CLEAR)
    shadow = Image.new("RGBA", img.size, CLEAR)
    ImageDraw.Draw(shadow).rounded_rectangle((4 * SS, 6 * SS, (w - 4) * SS, (h - 2) * SS),
                                             radius=10 * SS, fill=(52, 58, 62, 60))
    shadow = shadow.filter(ImageFilter.GaussianBlur(3 * SS))
    img.alpha_composite(shadow)
    d = ImageDraw.Draw(img)
    box = (3 * SS, 3 * SS, (w - 3) * SS, (h - 5) * SS)
    d.rounded_rectangle(box, radius=10 * SS, fill=WHITE, outline=BORDER, width=SS)
    # pale blue upper part behind the ring, fading into the white card
    top = Image.new("RGBA", img.size, CLEAR)
    td = ImageDraw.Draw(top)
    for i in range(0, 215 * SS, SS):
        alpha = int(255 * (1 - i / (215 * SS)) ** 1.4)
        td.line((3 * SS, 3 * SS + i, (w - 3) * SS, 3 * SS + i), fill=BLUE_PALE[:3] + (alpha,))
    mask = Image.new("L", img.size, 0)
    ImageDraw.Draw(mask).rounded_rectangle(box, radius=10 * SS, fill=255)
    clipped = Image.new("RGBA", img.size, CLEAR)
    clipped.paste(top, (0, 0), mask)
    img.alpha_composite(clipped)
    d = ImageDraw.Draw(img)
    # the accent edge on top
    d.rounded_rectangle((3 * SS, 3 * SS, (w - 3) * SS, 9 * SS), radius=3 * SS, fill=BLUE)
    d.rectangle((3 * SS, 6 * SS, (w - 3) * SS, 9 * SS), fill=BLUE)
    d.rounded_rectangle(box, radius=10 * SS, outline=BORDER, width=SS)
    os.makedirs(OUT, exist_ok=True)
    img.resize((w, h), Image.LANCZOS).save(os.path.join(OUT, "bg_240x315.png"), optimize=True)


def draw_ring():
    """The busy ring around the 100 x 100 browser icon: a pale track, and the turning part, a
    blue arc that fades out towards its tail (drawn on its own, the label turns it)."""
    size = 165
    cx = cy = size / 2
    r = 74
    width = 7
    c = Canvas(size, size)
    c.ellipse(cx - r, cy - r, cx + r, cy + r, outline=BG_MID, width=width)
    c.save("bg_repair_165x165.png")

    c = Canvas(size, size)
    steps = 90
    span = 150
    for i in range(steps):
        a0 = -90 - span + span * i / steps
        a1 = a0 + span / steps + 0.8
        alpha = int(255 * ((i + 1) / steps) ** 1.6)
        c.arc(cx - r, cy - r, cx + r, cy + r, a0, a1, BLUE[:3] + (alpha,), width)
    # a round head at the leading end
    hx, hy = cx, cy - r
    c.ellipse(hx - width / 2, hy - width / 2, hx + width / 2, hy + width / 2, fill=BLUE)
    c.save("bg_repair_Scroll_165x165.png")


if __name__ == "__main__":
    draw_browser_icons()
    draw_home_tab()
    draw_repair_button()
    draw_win8_button()
    draw_badge()
    draw_tile_background()
    draw_ring()
