#!/usr/bin/python3
"""Draws the pictures of the Chrome page plug-in (resources/Lustrel/Resources, resource prefix
:/Chrome/Resources/). Run with /usr/bin/python3 (needs PIL)."""

import drawkit
from drawkit import BLUE, BLUE_DARK, GREEN, GREY_ICON, ORANGE, WHITE, chrome_mark

Canvas = drawkit.saving_to(drawkit.resources("Lustrel", "Resources"))

GREY_LIGHT = (168, 176, 183, 255)
GREY_PALE = (196, 202, 207, 255)
DISABLED = (190, 196, 201, 255)
DISABLED_LIGHT = (214, 218, 222, 255)

# The mark's sector colours, ring and centre.
COLOURED = ((BLUE, GREEN, ORANGE), WHITE, BLUE_DARK)
GREYED = ((GREY_ICON, GREY_LIGHT, GREY_PALE), WHITE, GREY_ICON)
DIMMED = ((DISABLED, DISABLED_LIGHT, DISABLED_LIGHT), WHITE, DISABLED)


def mark(c, cx, cy, r, style):
    chrome_mark(c, cx, cy, r, *style)


def icons():
    c = Canvas(24, 24)
    mark(c, 12, 12, 11, COLOURED)
    c.save("icon_Chrome_24.png")
    c = Canvas(100, 100)
    mark(c, 50, 50, 46, COLOURED)
    c.save("icon_Google_100x100.png")
    c = Canvas(100, 100)
    mark(c, 50, 50, 46, DIMMED)
    c.save("icon_Google_100x100_D.png")


def tabs():
    drawkit.main_tab(Canvas, "Btn_Google_90x80_2.png", "Btn_Google_90x80_1.png",
                     lambda c, on: mark(c, 45, 40, 21, COLOURED if on else GREYED))
    drawkit.settings_tab(Canvas, ("btn_google_81x70_n.png", "btn_google_81x70_h.png",
                                  "btn_google_81x70_p.png"),
                         lambda c, on: mark(c, 40.5, 35, 19, COLOURED if on else GREYED))


if __name__ == "__main__":
    icons()
    tabs()
