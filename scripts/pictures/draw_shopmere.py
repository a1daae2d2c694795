#!/usr/bin/python3
"""Draws the pictures of the online store plug-in into resources/Shopmere/Resources/.

Run with Debian's python3 (it has PIL):  /usr/bin/python3 scripts/pictures/draw_shopmere.py
Shapes are drawn at 4x and scaled down, so edges are smooth at the real pixel size. The store's
own pages are orange-red (the forms' rgb(240,60,0) and rgb(238,62,0)); the tab button follows
the main window's tab column (grey icon, blue when selected).
"""
import math
import os

from PIL import Image

import drawkit
from drawkit import BLUE, BLUE_HOVER, GREEN, GREY_ICON, ORANGE, WHITE

OUT = drawkit.resources("Shopmere", "Resources")
Canvas = drawkit.saving_to(OUT, optimize=True)

STORE = (238, 62, 0, 255)          # the store's strip and buy button
LOAD_BG = (240, 60, 0, 255)        # the loading page
FAIL_BG = (121, 135, 149, 255)     # the failure page


def bag(c, cx, cy, size, body, handle, tag=None):
    """A shopping bag of the given height centred on (cx, cy), with an optional price tag."""
    w, h = size * 0.86, size * 0.72
    x0, y0 = cx - w / 2, cy - size / 2 + size * 0.28
    # handle: an arch above the bag's opening
    hw = w * 0.46
    c.arc(cx - hw / 2, cy - size / 2, cx + hw / 2, cy - size / 2 + size * 0.5, 180, 360,
          handle, size * 0.075)
    c.rrect(x0, y0, x0 + w, y0 + h, size * 0.09, fill=body)
    # the fold of the opening
    c.rect(x0 + size * 0.05, y0 + size * 0.09, x0 + w - size * 0.05, y0 + size * 0.12,
           (255, 255, 255, 70) if body != WHITE else (0, 0, 0, 30))
    if tag:
        # a star on the bag: the "something new" mark of the store
        star(c, cx, y0 + h * 0.58, size * 0.2, tag)


def star(c, cx, cy, r, fill):
    pts = []
    for i in range(10):
        a = -math.pi / 2 + i * math.pi / 5
        rr = r if i % 2 == 0 else r * 0.45
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    c.polygon(pts, fill)


# ---------------------------------------------------------------- tab button

def tab_bag(c, selected):
    colour = BLUE if selected else GREY_ICON
    bag(c, 45, 40, 42, colour, colour, WHITE)


def tab_buttons():
    drawkit.main_tab(Canvas, "Btn_Store_90x80_2.png", "Btn_Store_90x80_1.png", tab_bag)


# ---------------------------------------------------------------- catalogue page

def title_icon():
    """60x40 beside the title, on the page's rgb(237,240,246)."""
    c = Canvas(60, 40)
    # a small storefront: awning of alternating stripes over a bag
    stripes = 6
    x0, x1, top, bottom = 8, 52, 3, 13
    step = (x1 - x0) / stripes
    for i in range(stripes):
        colour = STORE if i % 2 == 0 else ORANGE
        c.rect(x0 + i * step, top, x0 + (i + 1) * step, bottom, colour)
        c.ellipse(x0 + i * step, bottom - step / 2, x0 + (i + 1) * step, bottom + step / 2,
                  fill=colour)
    c.rrect(11, 16, 49, 38, 2, fill=WHITE, outline=(213, 219, 224, 255), width=1)
    bag(c, 30, 27, 16, STORE, STORE, WHITE)
    c.save("Icon_Store_60x40.png")


def shield():
    """24x24 trust mark beside the user count."""
    c = Canvas(24, 24)
    pts = [(12, 1.5), (21, 4.5), (21, 11), (19.5, 16), (12, 22.5), (4.5, 16), (3, 11), (3, 4.5)]
    c.polygon(pts, GREEN)
    c.line([(7.5, 12), (10.5, 15), (16.5, 8.5)], WHITE, 2.2)
    c.save("bg_shield.png")


def download_buttons():
    """Drawn at 30x25; the style sheet stretches them over the 35x25 button."""
    for name, fill in (("btn_download_30x25_1.png", BLUE), ("btn_download_30x25_2.png", BLUE_HOVER)):
        c = Canvas(30, 25)
        c.rrect(0, 0, 29.75, 24.75, 2, fill=fill)
        c.line([(15, 5), (15, 14.5)], WHITE, 2.2)
        c.polygon([(10, 11.5), (20, 11.5), (15, 17)], WHITE)
        c.rect(9, 18.5, 21, 20.5, WHITE)
        c.save(name)


# ---------------------------------------------------------------- loading page

def loading_logo():
    """150x150 on the loading page's rgb(240,60,0)."""
    c = Canvas(150, 150)
    c.ellipse(6, 6, 144, 144, outline=(255, 255, 255, 90), width=3)
    bag(c, 75, 72, 78, WHITE, WHITE, LOAD_BG)
    c.save("load_store_logo.png")


def loading_movie():
    """32x32, 8 frames of dots turning, drawn on the page's own colour (GIF has no soft edges)."""
    frames = []
    for f in range(8):
        c = Canvas(32, 32, LOAD_BG)
        for i in range(8):
            a = 2 * math.pi * ((i + f) % 8) / 8 - math.pi / 2
            x, y = 16 + 11 * math.cos(a), 16 + 11 * math.sin(a)
            k = (i + 1) / 8
            r = 1.8 + 1.4 * k
            colour = tuple(round(LOAD_BG[j] + (255 - LOAD_BG[j]) * (0.25 + 0.75 * k)) for j in range(3))
            c.ellipse(x - r, y - r, x + r, y + r, fill=colour + (255,))
        frames.append(c.image().convert("RGB").convert("P", palette=Image.ADAPTIVE, colors=64))
    os.makedirs(OUT, exist_ok=True)
    frames[0].save(os.path.join(OUT, "loading GIF.gif"), save_all=True, append_images=frames[1:],
                   duration=90, loop=0, optimize=False, disposal=1)


# ---------------------------------------------------------------- failure page

def network_failure():
    """150x150 on the failure page's rgb(121,135,149): a wireless sign with a warning badge."""
    c = Canvas(150, 150)
    cx, cy = 70, 100
    faint = (255, 255, 255, 255)
    for r in (18, 38, 58):
        c.arc(cx - r, cy - r, cx + r, cy + r, 225, 315, faint, 9)
    c.ellipse(cx - 7, cy - 7, cx + 7, cy + 7, fill=WHITE)
    # the warning badge
    bx, by, br = 112, 104, 24
    c.ellipse(bx - br - 3, by - br - 3, bx + br + 3, by + br + 3, fill=FAIL_BG)
    c.ellipse(bx - br, by - br, bx + br, by + br, fill=ORANGE)
    c.rrect(bx - 3.2, by - 14, bx + 3.2, by + 5, 3, fill=WHITE)
    c.ellipse(bx - 3.8, by + 8.5, bx + 3.8, by + 16, fill=WHITE)
    c.save("Network-failure_150x150.png")


if __name__ == "__main__":
    tab_buttons()
    title_icon()
    shield()
    download_buttons()
    loading_logo()
    loading_movie()
    network_failure()
