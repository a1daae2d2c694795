#!/usr/bin/python3
"""Draws the pictures of the shared style sheets into resources/Trellic/Resources/.

Run with Debian's python3 (it has PIL):  /usr/bin/python3 scripts/pictures/draw_trellic.py
Every shape is drawn at 4x and scaled down, which gives smooth edges without extra libraries.
"""

import os
from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "..", "resources", "Trellic", "Resources"))
SS = 4  # supersampling factor

TEXT = (52, 58, 62, 255)            # #343a3e
BLUE = (0, 170, 230, 255)           # accent
BLUE_HOVER = (38, 190, 244, 255)
BLUE_PRESSED = (0, 136, 190, 255)
WHITE = (255, 255, 255, 255)
LIGHT = (244, 246, 248, 255)        # #f4f6f8
LIGHT2 = (233, 237, 240, 255)       # #e9edf0
BORDER = (213, 219, 224, 255)       # #d5dbe0
BORDER_DARK = (160, 170, 178, 255)
PRESSED_GRAY = (213, 219, 224, 255)
CLEAR = (0, 0, 0, 0)


def canvas(w, h):
    img = Image.new("RGBA", (w * SS, h * SS), CLEAR)
    return img, ImageDraw.Draw(img)


def finish(img, w, h, name):
    img = img.resize((w, h), Image.LANCZOS)
    img.save(os.path.join(OUT, name))


def rounded(draw, box, radius, fill, outline=None, width=1):
    x0, y0, x1, y1 = [v * SS for v in box]
    draw.rounded_rectangle((x0, y0, x1 - 1, y1 - 1), radius * SS, fill=fill,
                           outline=outline, width=width * SS if outline else 0)


def button(name, fill, outline=None, shadow=None):
    """168x60 flat button face; the text is drawn by Qt on top of it."""
    w, h = 168, 60
    img, d = canvas(w, h)
    if shadow:
        rounded(d, (1, 3, w - 1, h), 6, shadow)
    rounded(d, (1, 1, w - 1, h - 2), 6, fill, outline, 1)
    finish(img, w, h, name)


def checkbox(name, fill, outline, mark):
    w, h = 25, 24
    img, d = canvas(w, h)
    rounded(d, (3, 3, 21, 21), 3, fill, outline, 1)
    if mark == "tick":
        pts = [(7.0, 12.0), (10.5, 15.5), (17.5, 8.0)]
        d.line([(x * SS, y * SS) for x, y in pts], fill=WHITE, width=int(2.4 * SS), joint="curve")
    elif mark == "dash":
        d.rounded_rectangle((7 * SS, 11 * SS, 17 * SS, 13.5 * SS), SS, fill=WHITE)
    finish(img, w, h, name)


def radio(name, checked):
    w = h = 25
    img, d = canvas(w, h)
    if checked:
        d.ellipse((3 * SS, 3 * SS, 22 * SS, 22 * SS), fill=WHITE, outline=BLUE, width=int(1.6 * SS))
        d.ellipse((8 * SS, 8 * SS, 17 * SS, 17 * SS), fill=BLUE)
    else:
        d.ellipse((3 * SS, 3 * SS, 22 * SS, 22 * SS), fill=WHITE, outline=BORDER_DARK, width=SS)
    finish(img, w, h, name)


def combo_background():
    w, h = 160, 30
    img, d = canvas(w, h)
    rounded(d, (0, 0, w, h), 3, WHITE, BORDER, 1)
    finish(img, w, h, "bg_160x30.png")


def drop_arrow(name, face, arrow, separator):
    w = h = 30
    img, d = canvas(w, h)
    if face:
        rounded(d, (1, 1, w - 1, h - 1), 3, face)
    if separator:
        d.line((0, 6 * SS, 0, 24 * SS), fill=separator, width=SS)
    pts = [(10.5, 12.5), (15.0, 17.0), (19.5, 12.5)]
    d.line([(x * SS, y * SS) for x, y in pts], fill=arrow, width=int(2.2 * SS), joint="curve")
    finish(img, w, h, name)


def main():
    os.makedirs(OUT, exist_ok=True)
    button("btn_Blue_168x60_N.png", BLUE)
    button("btn_Blue_168x60_H.png", BLUE_HOVER)
    button("btn_Blue_168x60_P.png", BLUE_PRESSED)
    button("btn_Gray_168x60_N.png", LIGHT2, BORDER)
    button("btn_Gray_168x60_H.png", WHITE, BLUE)
    button("btn_Gray_168x60_P.png", PRESSED_GRAY, BORDER_DARK)
    checkbox("btn_select_25x24_W.png", WHITE, BORDER_DARK, None)
    checkbox("btn_select_25x24_Z.png", BLUE, BLUE, "tick")
    checkbox("btn_select_25x24_B.png", BLUE, BLUE, "dash")
    combo_background()
    drop_arrow("btn_Down arrow_30_n.png", None, TEXT, BORDER)
    drop_arrow("btn_Down arrow_30_h.png", LIGHT, BLUE, None)
    drop_arrow("btn_Down arrow_30_p.png", LIGHT2, BLUE_PRESSED, None)
    radio("btn_RADIO_W.png", False)
    radio("btn_RADIO_Y.png", True)


if __name__ == "__main__":
    main()
