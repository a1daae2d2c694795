#!/usr/bin/python3
"""Draws the pictures of the main program into resources/Fixwright/Resources/.

Run with Debian's python3 (it has PIL):  /usr/bin/python3 scripts/pictures/draw_fixwright.py
Everything is drawn at 4x and scaled down, so edges are smooth at the real pixel size.
"""
import os

from PIL import Image, ImageDraw

import drawkit
from drawkit import (BG_LIGHT, BG_MID, BLUE, BORDER, GREEN, ORANGE, ORANGE_DARK, SS, WHITE,
                     canvas, font, ss, store_scaled, text_centered)
from pngstore import store

OUT = drawkit.resources("Fixwright", "Resources")

GREY_TEXT = (115, 122, 135, 255)  # the forms' grey palette


def save(img, name, size=None):
    store_scaled(img, os.path.join(OUT, name), size)


# ---------------------------------------------------------------- logo mark

def draw_mark(d, x, y, size, badge=True):
    """The product mark: a blue tile with a white globe and a green repair tick."""
    d.rounded_rectangle(ss(x, y, x + size, y + size), radius=size * 0.22 * SS, fill=BLUE)
    cx, cy, rad = x + size * 0.46, y + size * 0.46, size * 0.28
    w = max(1.0, size * 0.055)
    d.ellipse(ss(cx - rad, cy - rad, cx + rad, cy + rad), outline=WHITE, width=int(w * SS))
    d.ellipse(ss(cx - rad * 0.45, cy - rad, cx + rad * 0.45, cy + rad), outline=WHITE,
              width=int(w * SS))
    d.line(ss(cx - rad, cy, cx + rad, cy), fill=WHITE, width=int(w * SS))
    if badge:
        bx, by, br = x + size * 0.73, y + size * 0.73, size * 0.2
        d.ellipse(ss(bx - br - w, by - br - w, bx + br + w, by + br + w), fill=WHITE)
        d.ellipse(ss(bx - br, by - br, bx + br, by + br), fill=GREEN)
        d.line(ss(bx - br * 0.5, by, bx - br * 0.1, by + br * 0.4, bx + br * 0.55, by - br * 0.4),
               fill=WHITE, width=int(max(1.0, size * 0.05) * SS), joint="curve")


def app_icon():
    img, d = canvas(64, 64)
    draw_mark(d, 2, 2, 60)
    save(img, "ZRV_logo.png")


# ---------------------------------------------------------------- backgrounds

def main_background():
    """Only edges on whole pixels: drawn at 1x, so it keeps its four colours and no resampling
    halo (which would also make it slower to decode)."""
    w, h = 840, 500
    img = Image.new("RGBA", (w, h), WHITE)
    d = ImageDraw.Draw(img)
    # Tab column on the left, full height, with its border line.
    d.rectangle((0, 0, 89, h - 1), fill=BG_MID)
    d.rectangle((89, 0, 89, h - 1), fill=BORDER)
    # Title strip over the page area: a hairline below it.
    d.rectangle((90, 36, w - 1, 36), fill=BG_MID)
    # A thin accent under the title marks the product.
    d.rectangle((110, 33, 199, 34), fill=BLUE)
    # Window outline: the window is frameless, so it draws its own edge.
    d.rectangle((0, 0, w - 1, h - 1), outline=BORDER)
    store(img, os.path.join(OUT, "Bg_main_840x500.png"))


def about_background():
    w, h = 640, 320
    img, d = canvas(w, h, WHITE)
    d.rectangle(ss(0, 0, w, 37), fill=BG_LIGHT)
    d.rectangle(ss(0, 36, w, 37), fill=BG_MID)
    d.rectangle(ss(20, 33, 80, 35), fill=BLUE)
    # The product mark on the left of the texts (which start at x 260).
    d.ellipse(ss(55, 100, 205, 250), fill=BG_LIGHT)
    draw_mark(d, 80, 125, 100)
    d.rectangle(ss(0, 0, w, h), outline=BORDER, width=SS)
    save(img, "bg_about_640x320.png")


# ---------------------------------------------------------------- frame buttons

def glyph_minimize(d, fg):
    d.rectangle(ss(9.5, 21, 20.5, 22.6), fill=fg)


def glyph_more(d, fg):
    for y in (13, 18, 23):
        d.rounded_rectangle(ss(9, y, 21, y + 1.6), radius=0.8 * SS, fill=fg)


def like_button():
    heart_font = font("LiberationSans-Bold.ttf", 11)
    for name, fill, outline, fg in (("btn_like_70x20_1.png", WHITE, BLUE, BLUE),
                                    ("btn_like_70x20_2.png", BLUE, BLUE, WHITE)):
        img, d = canvas(70, 20)
        d.rounded_rectangle(ss(0.5, 0.5, 69.5, 19.5), radius=9.5 * SS, fill=fill, outline=outline,
                            width=SS)
        # A small heart drawn from two circles and a triangle.
        hx, hy = 14, 10
        d.ellipse(ss(hx - 4.6, hy - 4, hx - 0.2, hy + 0.4), fill=fg)
        d.ellipse(ss(hx + 0.2, hy - 4, hx + 4.6, hy + 0.4), fill=fg)
        d.polygon(ss(hx - 4.4, hy - 1, hx + 4.4, hy - 1, hx, hy + 4.4), fill=fg)
        text_centered(d, (22, 0, 64, 20), "Like it", heart_font, fg)
        save(img, name)


def maker_logo():
    img, d = canvas(75, 15)
    d.polygon(ss(1, 7.5, 7, 1.5, 13, 7.5, 7, 13.5), fill=BLUE)
    d.polygon(ss(4.5, 7.5, 7, 5, 9.5, 7.5, 7, 10), fill=WHITE)
    fnt = font("LiberationSans-Bold.ttf", 11)
    l, t, rr, b = d.textbbox((0, 0), "MOLVANE", font=fnt)
    d.text((16 * SS - l, (15 * SS - (b - t)) / 2 - t), "MOLVANE", font=fnt, fill=GREY_TEXT)
    save(img, "Btn_molvanelogo_75x15_1.png")


def main():
    os.makedirs(OUT, exist_ok=True)
    app_icon()
    main_background()
    about_background()
    drawkit.frame_buttons(OUT, "btn_Close", drawkit.glyph_close, ORANGE, ORANGE_DARK, WHITE)
    drawkit.frame_buttons(OUT, "btn_small", glyph_minimize, BG_MID, BORDER)
    drawkit.frame_buttons(OUT, "btn_more", glyph_more, BG_MID, BORDER)
    like_button()
    maker_logo()


if __name__ == "__main__":
    main()
