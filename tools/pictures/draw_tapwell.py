#!/usr/bin/python3
"""Draws the pictures of the one-click plug-in (resources/Tapwell/Resources): the home tab, the
Repair button, the Windows 8 default-browser button, the tile background, the busy ring and the
three browser marks. Run with /usr/bin/python3 (needs PIL)."""

import math
import os

from PIL import Image, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "resources", "Tapwell", "Resources")
FONT = "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"

TEXT = (52, 58, 62, 255)
BLUE = (0, 170, 230, 255)
BLUE_HOVER = (38, 190, 245, 255)
BLUE_PRESSED = (0, 138, 190, 255)
BLUE_DARK = (0, 138, 190, 255)
BLUE_PALE = (226, 244, 251, 255)
GREEN = (0, 200, 5, 255)
ORANGE = (255, 150, 0, 255)
ORANGE_DARK = (240, 140, 0, 255)
WHITE = (255, 255, 255, 255)
BG_LIGHT = (244, 246, 248, 255)
BG_MID = (233, 237, 240, 255)
BORDER = (213, 219, 224, 255)
GREY_ICON = (138, 148, 156, 255)
GREY_LIGHT = (170, 178, 185, 255)
DISABLED = (190, 196, 201, 255)
DISABLED_LIGHT = (214, 219, 223, 255)
CLEAR = (0, 0, 0, 0)

SS = 4  # supersampling factor


class Canvas:
    """Draws at SS times the size and scales down, for clean anti-aliased edges."""

    def __init__(self, w, h, fill=CLEAR):
        self.w, self.h = w, h
        self.img = Image.new("RGBA", (w * SS, h * SS), fill)
        self.d = ImageDraw.Draw(self.img)

    def s(self, *v):
        return [round(x * SS) for x in v]

    def redraw(self):
        self.d = ImageDraw.Draw(self.img)

    def rect(self, x0, y0, x1, y1, fill):
        self.d.rectangle(self.s(x0, y0, x1, y1), fill=fill)

    def rrect(self, x0, y0, x1, y1, r, fill, outline=None, width=1):
        self.d.rounded_rectangle(self.s(x0, y0, x1, y1), radius=r * SS, fill=fill,
                                 outline=outline, width=max(1, round(width * SS)))

    def ellipse(self, x0, y0, x1, y1, fill=None, outline=None, width=1):
        self.d.ellipse(self.s(x0, y0, x1, y1), fill=fill, outline=outline,
                       width=max(1, round(width * SS)))

    def arc(self, x0, y0, x1, y1, start, end, fill, width):
        self.d.arc(self.s(x0, y0, x1, y1), start, end, fill=fill, width=max(1, round(width * SS)))

    def pieslice(self, x0, y0, x1, y1, start, end, fill):
        self.d.pieslice(self.s(x0, y0, x1, y1), start, end, fill=fill)

    def polygon(self, pts, fill):
        self.d.polygon([(x * SS, y * SS) for (x, y) in pts], fill=fill)

    def line(self, pts, fill, width):
        self.d.line([round(c * SS) for p in pts for c in p], fill=fill, width=round(width * SS),
                    joint="curve")
        r = width * SS / 2
        for (x, y) in (pts[0], pts[-1]):
            self.d.ellipse((x * SS - r, y * SS - r, x * SS + r, y * SS + r), fill=fill)

    def text(self, cx, cy, text, size, fill):
        font = ImageFont.truetype(FONT, round(size * SS))
        self.d.text((cx * SS, cy * SS), text, font=font, fill=fill, anchor="mm")

    def paste(self, layer):
        self.img.alpha_composite(layer)
        self.redraw()

    def image(self):
        return self.img.resize((self.w, self.h), Image.LANCZOS)

    def save(self, name):
        os.makedirs(OUT, exist_ok=True)
        self.image().save(os.path.join(OUT, name), optimize=True)


def layer_like(c):
    return Canvas(c.w, c.h)


def clip_to_disc(c, layer, cx, cy, r):
    mask = Image.new("L", layer.img.size, 0)
    ImageDraw.Draw(mask).ellipse(layer.s(cx - r, cy - r, cx + r, cy + r), fill=255)
    clipped = Image.new("RGBA", layer.img.size, CLEAR)
    clipped.paste(layer.img, (0, 0), mask)
    c.paste(clipped)


# ---- browser marks ---------------------------------------------------------------------------
# The same shapes as the browser plug-ins' own pictures, so a browser looks alike on its tab and
# on the one-click tiles: a disc with an "e" in a tilted orbit, a three-sector lens, and a globe
# wrapped by a tail.

def ie_mark(c, cx, cy, r, disc, letter, ring):
    w = max(1.2, r * 0.14)
    orbit = Image.new("RGBA", c.img.size, CLEAR)
    ImageDraw.Draw(orbit).ellipse(c.s(cx - r * 1.28, cy - r * 0.50, cx + r * 1.28, cy + r * 0.50),
                                  outline=ring, width=max(1, round(w * SS)))
    back = orbit.copy()
    ImageDraw.Draw(back).rectangle((0, round(cy * SS), c.img.width, c.img.height), fill=CLEAR)
    front = orbit
    ImageDraw.Draw(front).rectangle((0, 0, c.img.width, round(cy * SS)), fill=CLEAR)
    centre = (cx * SS, cy * SS)
    c.paste(back.rotate(24, resample=Image.BICUBIC, center=centre))
    c.ellipse(cx - r, cy - r, cx + r, cy + r, fill=disc)
    c.text(cx, cy + r * 0.02, "e", r * 1.55, letter)
    c.paste(front.rotate(24, resample=Image.BICUBIC, center=centre))


def chrome_mark(c, cx, cy, r, colours, ring, centre):
    layer = layer_like(c)
    for i, colour in enumerate(colours):
        start = -90 + i * 120
        layer.pieslice(cx - r, cy - r, cx + r, cy + r, start, start + 120, colour)
    gap = max(0.8, r * 0.06)
    for i in range(3):
        a = math.radians(-90 + i * 120)
        x1, y1 = cx + math.cos(a) * (r + gap * 2), cy + math.sin(a) * (r + gap * 2)
        layer.d.line(layer.s(cx, cy, x1, y1), fill=ring, width=round(gap * 2 * SS))
    layer.ellipse(cx - r * 0.5, cy - r * 0.5, cx + r * 0.5, cy + r * 0.5, fill=ring)
    layer.ellipse(cx - r * 0.36, cy - r * 0.36, cx + r * 0.36, cy + r * 0.36, fill=centre)
    clip_to_disc(c, layer, cx, cy, r)


def firefox_mark(c, cx, cy, r, globe, globe_light, tail, tail_dark, tail_light):
    """The Firefox plug-in's own mark (draw_vulpin.py), drawn the same way here so Firefox looks
    alike on its tab and on the one-click tiles: a globe held by a tail that sweeps round it
    from the upper left down and under it, with an ear at the top."""
    gx, gy, gr = cx + r * 0.14, cy - r * 0.12, r * 0.64

    # Globe: a disc with a meridian and an equator.
    g = Image.new("RGBA", c.img.size, CLEAR)
    gd = ImageDraw.Draw(g)
    gd.ellipse(c.s(gx - gr, gy - gr, gx + gr, gy + gr), fill=globe)
    w = max(1, round(r * 0.07 * SS))
    gd.ellipse(c.s(gx - gr * 0.42, gy - gr, gx + gr * 0.42, gy + gr), outline=globe_light, width=w)
    gd.line(c.s(gx - gr, gy + gr * 0.12, gx + gr, gy + gr * 0.12), fill=globe_light, width=w)
    clip = Image.new("RGBA", c.img.size, CLEAR)
    clip.paste(g, (0, 0), disc_mask(c, gx, gy, gr))
    c.paste(clip)

    # Tail: the mark's disc less a disc round the globe, shaded from light to dark downwards.
    n = c.img.size[1]
    shade = Image.new("RGBA", (1, n))
    for y in range(n):
        t = y / max(1, n - 1)
        shade.putpixel((0, y), tuple(round(a + (b - a) * t) for a, b in zip(tail_light, tail_dark)))
    shade = shade.resize(c.img.size)
    hole = Image.new("L", c.img.size, 255)
    hr = gr * 1.14
    hx, hy = gx + r * 0.18, gy - r * 0.16
    ImageDraw.Draw(hole).ellipse(c.s(hx - hr, hy - hr, hx + hr, hy + hr), fill=0)
    alpha = Image.composite(disc_mask(c, cx, cy, r), Image.new("L", c.img.size, 0), hole)
    body = Image.new("RGBA", c.img.size, CLEAR)
    body.paste(shade, (0, 0), alpha)
    c.paste(body)

    # The ear at the top left.
    ear = [(cx - r * 0.74, cy - r * 0.42), (cx - r * 0.62, cy - r * 0.96), (cx - r * 0.28, cy - r * 0.74)]
    c.d.polygon([tuple(c.s(x, y)) for (x, y) in ear], fill=tail)


def disc_mask(c, cx, cy, r):
    mask = Image.new("L", c.img.size, 0)
    ImageDraw.Draw(mask).ellipse(c.s(cx - r, cy - r, cx + r, cy + r), fill=255)
    return mask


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
    # Main window tab column (90 x 80): 2 is the normal picture, 1 the selected one.
    c = Canvas(90, 80)
    house(c, 45, 40, 20, GREY_ICON, WHITE)
    c.save("Btn_home_90x80_2.png")
    c = Canvas(90, 80, WHITE)
    c.rect(0, 0, 3, 80, BLUE)
    house(c, 45, 40, 20, BLUE, WHITE)
    c.save("Btn_home_90x80_1.png")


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
