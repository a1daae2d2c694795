#!/usr/bin/python3
"""Draws the pictures of the UI shell into resources/Helmrig/Resources/.

Run with Debian's python3 (it has PIL):  /usr/bin/python3 scripts/pictures/draw_helmrig.py
Shapes are drawn at 4x and scaled down, so edges are smooth at the real pixel size.
"""
import math
import os

from PIL import Image, ImageDraw, ImageFilter

import drawkit
from drawkit import (BG_LIGHT, BG_MID, BLUE, BORDER, BORDER_DARK, CLEAR, GREEN, ORANGE,
                     ORANGE_DARK, SS, TEXT, WHITE, canvas, ss, store_scaled)
from pngstore import store

OUT = drawkit.resources("Helmrig", "Resources")

ACCENT_LIGHT = (222, 243, 252, 255)
NOTICE_BG = (240, 240, 240, 255)  # the saving notice's own background


def save(img, name, size=None):
    store_scaled(img, os.path.join(OUT, name), size)


# ---------------------------------------------------------------- settings dialog

def settings_background():
    """Drawn in the dialog's own coordinates (720x475) and saved at the named 720x415: the
    style sheet's border image stretches it back to the dialog's size."""
    w, h = 720, 475
    img, d = canvas(w, h)
    x0, y0, x1, y1 = 14, 26, 706, 464
    # Soft shadow under the card, so it stands out on the dimmed layer.
    shadow = Image.new("RGBA", img.size, CLEAR)
    ImageDraw.Draw(shadow).rounded_rectangle(ss(x0 + 2, y0 + 4, x1 + 2, y1 + 4), radius=8 * SS,
                                             fill=(0, 0, 0, 90))
    img.alpha_composite(shadow.filter(ImageFilter.GaussianBlur(5 * SS)))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle(ss(x0, y0, x1, y1), radius=6 * SS, fill=WHITE, outline=BORDER, width=SS)
    # Title band with the accent under the title text (the title sits at x 48).
    d.rounded_rectangle(ss(x0 + 1, y0 + 1, x1 - 1, 74), radius=5 * SS, fill=BG_LIGHT)
    d.rectangle(ss(x0 + 1, 66, x1 - 1, 74), fill=BG_LIGHT)
    d.rectangle(ss(x0 + 1, 73, x1 - 1, 74), fill=BORDER)
    d.rectangle(ss(48, 70, 110, 72.5), fill=BLUE)
    # Tab column (widget_mid_2 at x 30..111) on a light strip.
    d.rectangle(ss(30, 74, 111, 382), fill=BG_MID)
    d.rectangle(ss(110, 74, 111, 382), fill=BORDER)
    # Button band.
    d.rectangle(ss(x0 + 1, 382, x1 - 1, 383), fill=BORDER)
    d.rounded_rectangle(ss(x0 + 1, 383, x1 - 1, y1 - 1), radius=5 * SS, fill=BG_LIGHT)
    d.rectangle(ss(x0 + 1, 383, x1 - 1, 400), fill=BG_LIGHT)
    save(img, "bg_settings_720x415.png", (720, 415))


def close_button():
    drawkit.frame_buttons(OUT, "btn_Close", drawkit.glyph_close, ORANGE, ORANGE_DARK, WHITE)


def gray_button():
    """140x50 flat button face; Qt draws the text on it."""
    w, h = 140, 50
    for state, fill, outline in (("N", BG_MID, BORDER), ("H", WHITE, BLUE),
                                 ("P", BORDER, BORDER_DARK)):
        img, d = canvas(w, h)
        d.rounded_rectangle(ss(1, 1, w - 1, h - 2), radius=6 * SS, fill=fill, outline=outline,
                            width=SS)
        save(img, "btn_Gray_140x50_%s.png" % state)


# ---------------------------------------------------------------- message box

def badge(name, colour, glyph):
    img, d = canvas(64, 64)
    d.ellipse(ss(4, 4, 60, 60), fill=colour)
    if glyph == "tick":
        d.line(ss(19, 33, 28, 42, 46, 23), fill=WHITE, width=int(5.5 * SS), joint="curve")
    else:
        d.rounded_rectangle(ss(29, 16, 35, 38), radius=3 * SS, fill=WHITE)
        d.ellipse(ss(28.5, 42, 35.5, 49), fill=WHITE)
    save(img, name)


def message_border():
    """Border image of the box's frame, cut 5 (left), 3 (top), 15 (right), 15 (bottom): a white
    panel with an accent top edge and a soft shadow to the right and below. Drawn pixel by pixel
    at 1x: Qt stretches the edge and middle slices, so each must be uniform along its length."""
    w, h = 40, 40
    px, py = w - 15, h - 15          # the panel's right and bottom border lines
    img = Image.new("RGBA", (w, h), CLEAR)

    def shade(d):                    # shadow strength at distance d outside the panel
        return max(0.0, 1.0 - d / 11.0) ** 2

    for y in range(h):
        for x in range(w):
            if x > px or y > py:
                sx = shade(x - px) if x > px else 1.0
                sy = shade(y - py) if y > py else 1.0
                # Fade in near the top and left ends, where the shadow starts.
                if y <= py and x > px:
                    sy = min(1.0, (y + 1) / 4.0)
                if x <= px and y > py:
                    sx = min(1.0, (x + 1) / 6.0)
                img.putpixel((x, y), (0, 0, 0, int(70 * sx * sy)))
    d = ImageDraw.Draw(img)
    d.rectangle((0, 0, px, py), fill=WHITE)
    d.line((0, 0, 0, py), fill=BORDER)
    d.line((px, 0, px, py), fill=BORDER)
    d.line((0, py, px, py), fill=BORDER)
    d.rectangle((0, 0, px, 2), fill=BLUE)
    store(img, os.path.join(OUT, "border_5-3-15-15.png"))


# ---------------------------------------------------------------- saving notice

def loading_movie():
    """A 32x32 spinner on the notice's own background (GIF has no soft alpha)."""
    frames = []
    count = 12
    for i in range(count):
        img, d = canvas(32, 32, NOTICE_BG)
        for k in range(count):
            # The head dot is full accent, the tail fades into the background.
            age = (i - k) % count
            t = max(0.0, 1.0 - age / (count * 0.75))
            colour = tuple(int(NOTICE_BG[c] + (BLUE[c] - NOTICE_BG[c]) * (0.15 + 0.85 * t))
                           for c in range(3)) + (255,)
            a = 2 * math.pi * k / count - math.pi / 2
            cx, cy = 16 + 11 * math.cos(a), 16 + 11 * math.sin(a)
            rad = 1.6 + 1.2 * t
            d.ellipse(ss(cx - rad, cy - rad, cx + rad, cy + rad), fill=colour)
        frames.append(img.resize((32, 32), Image.LANCZOS).convert("RGB")
                      .convert("P", palette=Image.ADAPTIVE, colors=64))
    frames[0].save(os.path.join(OUT, "movie_loading_32x32.gif"), save_all=True,
                   append_images=frames[1:], duration=80, loop=0, optimize=False)


# ---------------------------------------------------------------- more menu

def menu_row():
    img, d = canvas(128, 22, ACCENT_LIGHT)
    d.rectangle(ss(0, 0, 3, 22), fill=BLUE)
    save(img, "more/bg_blue_128x22.png")


def icon_settings():
    img, d = canvas(18, 18)
    cx = cy = 9
    teeth = 8
    pts = []
    for k in range(teeth * 4):
        a = 2 * math.pi * k / (teeth * 4)
        rad = 8.2 if (k % 4) in (0, 1) else 6.2
        pts.append((cx + rad * math.cos(a), cy + rad * math.sin(a)))
    d.polygon([v * SS for p in pts for v in p], fill=TEXT)
    d.ellipse(ss(cx - 2.6, cy - 2.6, cx + 2.6, cy + 2.6), fill=CLEAR)
    save(img, "more/icon_settings_18.png")


def icon_about():
    img, d = canvas(18, 18)
    d.ellipse(ss(1, 1, 17, 17), outline=TEXT, width=int(1.5 * SS))
    d.ellipse(ss(8, 4.2, 10, 6.2), fill=TEXT)
    d.rounded_rectangle(ss(8.1, 7.6, 9.9, 13.8), radius=0.8 * SS, fill=TEXT)
    save(img, "more/icon_about_18.png")


def main():
    os.makedirs(OUT, exist_ok=True)
    settings_background()
    close_button()
    gray_button()
    badge("bg_v_64x64.png", GREEN, "tick")
    badge("bg_!_64x64.png", BLUE, "bang")
    badge("bg_!_64x64_orange.png", ORANGE_DARK, "bang")
    message_border()
    loading_movie()
    menu_row()
    icon_settings()
    icon_about()


if __name__ == "__main__":
    main()
