#!/usr/bin/python3
"""Draws the pictures of the Firefox page plug-in (resources/Vulpin/Resources, resource prefix
:/Vulpin/Resources/). Run with /usr/bin/python3 (needs PIL)."""

import os

from PIL import Image, ImageDraw

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "resources", "Vulpin", "Resources")

BLUE = (0, 170, 230, 255)
BLUE_DARK = (0, 120, 175, 255)
BLUE_LIGHT = (110, 210, 245, 255)
ORANGE = (255, 150, 0, 255)
ORANGE_DARK = (240, 110, 0, 255)
ORANGE_LIGHT = (255, 196, 60, 255)
WHITE = (255, 255, 255, 255)
BG_LIGHT = (244, 246, 248, 255)
BORDER = (213, 219, 224, 255)
GREY_ICON = (138, 148, 156, 255)
GREY_DARK = (112, 121, 128, 255)
GREY_LIGHT = (176, 184, 190, 255)
GREY_PALE = (205, 210, 214, 255)
DISABLED = (196, 202, 207, 255)
DISABLED_DARK = (178, 185, 191, 255)
DISABLED_LIGHT = (222, 226, 229, 255)

SS = 4  # supersampling factor


class Canvas:
    """Draws at SS times the size and scales down, for clean anti-aliased edges."""

    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.img = Image.new("RGBA", (w * SS, h * SS), fill)
        self.d = ImageDraw.Draw(self.img)

    def s(self, *v):
        return [round(x * SS) for x in v]

    def rect(self, x0, y0, x1, y1, fill):
        self.d.rectangle(self.s(x0, y0, x1, y1), fill=fill)

    def rrect(self, x0, y0, x1, y1, r, fill, outline=None, width=1):
        self.d.rounded_rectangle(self.s(x0, y0, x1, y1), radius=r * SS, fill=fill,
                                 outline=outline, width=max(1, round(width * SS)))

    def image(self):
        return self.img.resize((self.w, self.h), Image.LANCZOS)

    def save(self, name):
        os.makedirs(OUT, exist_ok=True)
        self.image().save(os.path.join(OUT, name))


def layer_like(c):
    return Image.new("RGBA", c.img.size, (0, 0, 0, 0))


def disc_mask(c, cx, cy, r):
    mask = Image.new("L", c.img.size, 0)
    ImageDraw.Draw(mask).ellipse(c.s(cx - r, cy - r, cx + r, cy + r), fill=255)
    return mask


def gradient(c, top, bottom):
    """A vertical gradient over the whole canvas, from `top` to `bottom`."""
    g = Image.new("RGBA", (1, c.img.size[1]))
    n = c.img.size[1]
    for y in range(n):
        t = y / max(1, n - 1)
        g.putpixel((0, y), tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)))
    return g.resize(c.img.size)


def mark(c, cx, cy, r, style):
    """The browser mark: a globe held by a tail that sweeps round it from the upper left down
    and under it, with an ear at the top; reads as one shape down to 24 pixels."""
    globe, globe_light, tail, tail_dark, tail_light = style
    gx, gy, gr = cx + r * 0.14, cy - r * 0.12, r * 0.64

    # Globe: a disc with a meridian and an equator.
    g = layer_like(c)
    gd = ImageDraw.Draw(g)
    gd.ellipse(c.s(gx - gr, gy - gr, gx + gr, gy + gr), fill=globe)
    w = max(1, round(r * 0.07 * SS))
    gd.ellipse(c.s(gx - gr * 0.42, gy - gr, gx + gr * 0.42, gy + gr), outline=globe_light, width=w)
    gd.line(c.s(gx - gr, gy + gr * 0.12, gx + gr, gy + gr * 0.12), fill=globe_light, width=w)
    clip = Image.new("RGBA", c.img.size, (0, 0, 0, 0))
    clip.paste(g, (0, 0), disc_mask(c, gx, gy, gr))
    c.img.alpha_composite(clip)

    # Tail: the mark's disc less a disc round the globe, shaded from light to dark downwards.
    shade = gradient(c, tail_light, tail_dark)
    alpha = disc_mask(c, cx, cy, r)
    hole = Image.new("L", c.img.size, 255)
    hr = gr * 1.14
    hx, hy = gx + r * 0.18, gy - r * 0.16
    ImageDraw.Draw(hole).ellipse(c.s(hx - hr, hy - hr, hx + hr, hy + hr), fill=0)
    alpha = Image.composite(alpha, Image.new("L", c.img.size, 0), hole)
    t = Image.new("RGBA", c.img.size, (0, 0, 0, 0))
    t.paste(shade, (0, 0), alpha)
    c.img.alpha_composite(t)

    # The ear at the top left.
    ear = [(cx - r * 0.74, cy - r * 0.42), (cx - r * 0.62, cy - r * 0.96), (cx - r * 0.28, cy - r * 0.74)]
    c.d.polygon([tuple(c.s(x, y)) for (x, y) in ear], fill=tail)


COLOURED = (BLUE, BLUE_LIGHT, ORANGE, ORANGE_DARK, ORANGE_LIGHT)
GREYED = (GREY_DARK, GREY_LIGHT, GREY_ICON, GREY_DARK, GREY_PALE)
DIMMED = (DISABLED_DARK, DISABLED_LIGHT, DISABLED, DISABLED_DARK, DISABLED_LIGHT)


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


def main_tab():
    """90x80 in the main window's tab column: 2 normal, 1 selected (as the other pages' tabs)."""
    c = Canvas(90, 80)
    mark(c, 45, 40, 21, GREYED)
    c.save("Btn_Firefox_90x80_2.png")
    c = Canvas(90, 80, WHITE)
    c.rect(0, 0, 3, 80, BLUE)
    mark(c, 45, 40, 21, COLOURED)
    c.save("Btn_Firefox_90x80_1.png")


def settings_tab():
    """81x70 in the settings dialog's tab column (#e9edf0): n normal, h hover, p selected."""
    c = Canvas(81, 70)
    mark(c, 40.5, 35, 19, GREYED)
    c.save("btn_firefox_81x70_n.png")
    c = Canvas(81, 70, BG_LIGHT)
    c.rect(0, 69, 81, 70, BORDER)
    mark(c, 40.5, 35, 19, COLOURED)
    c.save("btn_firefox_81x70_h.png")
    c = Canvas(81, 70, WHITE)
    c.rect(0, 0, 3, 70, BLUE)
    mark(c, 40.5, 35, 19, COLOURED)
    c.save("btn_firefox_81x70_p.png")


def folder(c, x, y, w, h, back, front):
    c.rrect(x, y, x + w * 0.45, y + h * 0.3, 1.5, back)
    c.rrect(x, y + h * 0.15, x + w, y + h, 2, back)
    c.rrect(x, y + h * 0.32, x + w, y + h, 2, front)


def file_buttons():
    """32x32 folder-choice button of the folder panels: n normal, h under the mouse."""
    c = Canvas(32, 32)
    c.rrect(0.5, 0.5, 31.5, 31.5, 4, WHITE, outline=BORDER)
    folder(c, 7, 8, 18, 15, ORANGE_DARK, ORANGE)
    c.save("Btn_file_32x32_n.png")
    c = Canvas(32, 32)
    c.rrect(0.5, 0.5, 31.5, 31.5, 4, (230, 246, 252, 255), outline=BLUE)
    folder(c, 7, 8, 18, 15, ORANGE_DARK, ORANGE)
    c.save("Btn_file_32x32_h.png")


if __name__ == "__main__":
    icons()
    main_tab()
    settings_tab()
    file_buttons()
