#!/usr/bin/python3
"""Draws the pictures of the Internet Explorer plug-in (resources/Pallix/Resources): the browser
icons and the tab buttons of the main window and of the settings dialog.
Run with /usr/bin/python3 (needs PIL)."""

import drawkit
from drawkit import BLUE, BLUE_DARK, GREY_ICON, ORANGE, TEXT, WHITE, ie_mark

Canvas = drawkit.saving_to(drawkit.resources("Pallix", "Resources"), optimize=True)

HOVER_BG = (221, 228, 234, 255)
DISABLED = (190, 196, 201, 255)
DISABLED_RING = (214, 219, 223, 255)


def draw_icons():
    for size, name in ((24, "icon_IE_24.png"), (100, "icon_IE_100x100.png")):
        c = Canvas(size, size)
        r = size * 0.40
        ie_mark(c, size / 2, size / 2, r, BLUE, WHITE, ORANGE)
        c.save(name)
    c = Canvas(100, 100)
    ie_mark(c, 50, 50, 40, DISABLED, WHITE, DISABLED_RING)
    c.save("icon_IE_100x100_D.png")


def tab(w, h, bg, accent, disc, caption, name, icon_r, caption_size):
    c = Canvas(w, h, bg)
    if accent:
        c.rect(0, 0, 3, h, accent)
    cy = h * 0.42
    ie_mark(c, w / 2, cy, icon_r, disc, WHITE, ORANGE if disc != GREY_ICON else DISABLED)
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
