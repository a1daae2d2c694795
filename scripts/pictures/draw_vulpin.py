#!/usr/bin/python3
"""Draws the pictures of the Firefox page plug-in (resources/Vulpin/Resources, resource prefix
:/Vulpin/Resources/). Run with /usr/bin/python3 (needs PIL)."""

import drawkit
from drawkit import BLUE, GREY_ICON, ORANGE, firefox_mark

Canvas = drawkit.saving_to(drawkit.resources("Vulpin", "Resources"))

BLUE_LIGHT = (110, 210, 245, 255)
ORANGE_DARK = (240, 110, 0, 255)
ORANGE_LIGHT = (255, 196, 60, 255)
GREY_DARK = (112, 121, 128, 255)
GREY_LIGHT = (176, 184, 190, 255)
GREY_PALE = (205, 210, 214, 255)
DISABLED = (196, 202, 207, 255)
DISABLED_DARK = (178, 185, 191, 255)
DISABLED_LIGHT = (222, 226, 229, 255)

# The mark's globe, globe lines, tail, and the tail's dark and light ends.
COLOURED = (BLUE, BLUE_LIGHT, ORANGE, ORANGE_DARK, ORANGE_LIGHT)
GREYED = (GREY_DARK, GREY_LIGHT, GREY_ICON, GREY_DARK, GREY_PALE)
DIMMED = (DISABLED_DARK, DISABLED_LIGHT, DISABLED, DISABLED_DARK, DISABLED_LIGHT)


def mark(c, cx, cy, r, style):
    firefox_mark(c, cx, cy, r, *style)


def icons():
    c = Canvas(24, 24)
    mark(c, 12, 12, 11, COLOURED)
    c.save("icon_Firefox_24.png")
    c = Canvas(100, 100)
    mark(c, 50, 50, 46, COLOURED)
    c.save("icon_FireFox_100x100.png")
    c = Canvas(100, 100)
    mark(c, 50, 50, 46, DIMMED)
    c.save("icon_FireFox_100x100_D.png")


def tabs():
    drawkit.main_tab(Canvas, "Btn_Firefox_90x80_2.png", "Btn_Firefox_90x80_1.png",
                     lambda c, on: mark(c, 45, 40, 21, COLOURED if on else GREYED))
    drawkit.settings_tab(Canvas, ("btn_firefox_81x70_n.png", "btn_firefox_81x70_h.png",
                                  "btn_firefox_81x70_p.png"),
                         lambda c, on: mark(c, 40.5, 35, 19, COLOURED if on else GREYED))


if __name__ == "__main__":
    icons()
    tabs()
    # the folder panels' choice button, its folder in the mark's deeper orange
    drawkit.file_buttons(Canvas, ORANGE_DARK, ORANGE)
