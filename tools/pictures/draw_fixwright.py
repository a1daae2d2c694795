#!/usr/bin/python3
"""Draws the pictures of the main program into resources/Fixwright/Resources/.

Run with Debian's python3 (it has PIL):  /usr/bin/python3 tools/pictures/draw_fixwright.py
Everything is drawn at 4x and scaled down, so edges are smooth at the real pixel size.
"""
import os

from PIL import Image, ImageDraw, ImageFont

from pngstore import store

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "resources", "Fixwright", "Resources")
FONTS = "/usr/share/fonts/truetype/liberation"
S = 4  # supersampling factor

TEXT = (52, 58, 62, 255)          # #343a3e
GREY_TEXT = (115, 122, 135, 255)  # the forms' grey palette
ACCENT = (0, 170, 230, 255)       # rgb(0,170,230)
ACCENT_DARK = (0, 140, 195, 255)
GREEN = (0, 200, 5, 255)          # #00c805
ORANGE = (255, 150, 0, 255)       # #ff9600
ORANGE_DARK = (240, 140, 0, 255)  # #f08c00
WHITE = (255, 255, 255, 255)
BG_1 = (244, 246, 248, 255)       # #f4f6f8
BG_2 = (233, 237, 240, 255)       # #e9edf0
BORDER = (213, 219, 224, 255)     # #d5dbe0
CLEAR = (0, 0, 0, 0)


def font(name, px):
    return ImageFont.truetype(os.path.join(FONTS, name), px * S)


def canvas(w, h, fill=CLEAR):
    img = Image.new("RGBA", (w * S, h * S), fill)
    return img, ImageDraw.Draw(img)


def save(img, name):
    w, h = img.size[0] // S, img.size[1] // S
    store(img.resize((w, h), Image.LANCZOS), os.path.join(OUT, name))


def r(*v):
    """Scales logical coordinates to the supersampled canvas."""
    return [int(round(x * S)) for x in v]


def text_centered(d, box, txt, fnt, fill):
    x0, y0, x1, y1 = box
    l, t, rr, b = d.textbbox((0, 0), txt, font=fnt)
    d.text((x0 * S + ((x1 - x0) * S - (rr - l)) / 2 - l,
            y0 * S + ((y1 - y0) * S - (b - t)) / 2 - t), txt, font=fnt, fill=fill)


# ---------------------------------------------------------------- logo mark

def draw_mark(d, x, y, size, badge=True):
    """The product mark: a blue tile with a white globe and a green repair tick."""
    d.rounded_rectangle(r(x, y, x + size, y + size), radius=size * 0.22 * S, fill=ACCENT)
    cx, cy, rad = x + size * 0.46, y + size * 0.46, size * 0.28
    w = max(1.0, size * 0.055)
    d.ellipse(r(cx - rad, cy - rad, cx + rad, cy + rad), outline=WHITE, width=int(w * S))
    d.ellipse(r(cx - rad * 0.45, cy - rad, cx + rad * 0.45, cy + rad), outline=WHITE,
              width=int(w * S))
    d.line(r(cx - rad, cy, cx + rad, cy), fill=WHITE, width=int(w * S))
    if badge:
        bx, by, br = x + size * 0.73, y + size * 0.73, size * 0.2
        d.ellipse(r(bx - br - w, by - br - w, bx + br + w, by + br + w), fill=WHITE)
        d.ellipse(r(bx - br, by - br, bx + br, by + br), fill=GREEN)
        d.line(r(bx - br * 0.5, by, bx - br * 0.1, by + br * 0.4, bx + br * 0.55, by - br * 0.4),
               fill=WHITE, width=int(max(1.0, size * 0.05) * S), joint="curve")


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
    d.rectangle((0, 0, 89, h - 1), fill=BG_2)
    d.rectangle((89, 0, 89, h - 1), fill=BORDER)
    # Title strip over the page area: a hairline below it.
    d.rectangle((90, 36, w - 1, 36), fill=BG_2)
    # A thin accent under the title marks the product.
    d.rectangle((110, 33, 199, 34), fill=ACCENT)
    # Window outline: the window is frameless, so it draws its own edge.
    d.rectangle((0, 0, w - 1, h - 1), outline=BORDER)
    store(img, os.path.join(OUT, "Bg_main_840x500.png"))


def about_background():
    w, h = 640, 320
    img, d = canvas(w, h, WHITE)
    d.rectangle(r(0, 0, w, 37), fill=BG_1)
    d.rectangle(r(0, 36, w, 37), fill=BG_2)
    d.rectangle(r(20, 33, 80, 35), fill=ACCENT)
    # The product mark on the left of the texts (which start at x 260).
    d.ellipse(r(55, 100, 205, 250), fill=BG_1)
    draw_mark(d, 80, 125, 100)
    d.rectangle(r(0, 0, w, h), outline=BORDER, width=S)
    save(img, "bg_about_640x320.png")


# ---------------------------------------------------------------- frame buttons

def frame_button(name, glyph, hover_bg, pressed_bg, glyph_hover=TEXT):
    for state, bg, fg in (("N", None, TEXT), ("H", hover_bg, glyph_hover), ("P", pressed_bg, glyph_hover)):
        img, d = canvas(30, 37)
        if bg:
            d.rectangle(r(0, 0, 30, 37), fill=bg)
        glyph(d, fg)
        save(img, "%s_30x37_%s.png" % (name, state))


def glyph_close(d, fg):
    d.line(r(10, 13.5, 20, 23.5), fill=fg, width=int(1.6 * S))
    d.line(r(10, 23.5, 20, 13.5), fill=fg, width=int(1.6 * S))


def glyph_minimize(d, fg):
    d.rectangle(r(9.5, 21, 20.5, 22.6), fill=fg)


def glyph_more(d, fg):
    for y in (13, 18, 23):
        d.rounded_rectangle(r(9, y, 21, y + 1.6), radius=0.8 * S, fill=fg)


def like_button():
    heart_font = font("LiberationSans-Bold.ttf", 11)
    for name, fill, outline, fg in (("btn_like_70x20_1.png", WHITE, ACCENT, ACCENT),
                                    ("btn_like_70x20_2.png", ACCENT, ACCENT, WHITE)):
        img, d = canvas(70, 20)
        d.rounded_rectangle(r(0.5, 0.5, 69.5, 19.5), radius=9.5 * S, fill=fill, outline=outline,
                            width=S)
        # A small heart drawn from two circles and a triangle.
        hx, hy = 14, 10
        d.ellipse(r(hx - 4.6, hy - 4, hx - 0.2, hy + 0.4), fill=fg)
        d.ellipse(r(hx + 0.2, hy - 4, hx + 4.6, hy + 0.4), fill=fg)
        d.polygon(r(hx - 4.4, hy - 1, hx + 4.4, hy - 1, hx, hy + 4.4), fill=fg)
        text_centered(d, (22, 0, 64, 20), "Like it", heart_font, fg)
        save(img, name)


def maker_logo():
    img, d = canvas(75, 15)
    d.polygon(r(1, 7.5, 7, 1.5, 13, 7.5, 7, 13.5), fill=ACCENT)
    d.polygon(r(4.5, 7.5, 7, 5, 9.5, 7.5, 7, 10), fill=WHITE)
    fnt = font("LiberationSans-Bold.ttf", 11)
    l, t, rr, b = d.textbbox((0, 0), "MOLVANE", font=fnt)
    d.text((16 * S - l, (15 * S - (b - t)) / 2 - t), "MOLVANE", font=fnt, fill=GREY_TEXT)
    save(img, "Btn_molvanelogo_75x15_1.png")


def main():
    os.makedirs(OUT, exist_ok=True)
    app_icon()
    main_background()
    about_background()
    frame_button("btn_Close", glyph_close, ORANGE, ORANGE_DARK, WHITE)
    frame_button("btn_small", glyph_minimize, BG_2, BORDER)
    frame_button("btn_more", glyph_more, BG_2, BORDER)
    like_button()
    maker_logo()


if __name__ == "__main__":
    main()
