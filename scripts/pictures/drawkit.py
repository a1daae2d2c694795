"""Drawing helpers shared by the draw_*.py scripts: the house palette, a supersampled canvas, the
three browser marks and the button sets that several deliverables draw alike.

Every script must keep writing its PNGs byte for byte as before: a helper moves here only with
the exact arithmetic and drawing order of the scripts that used it."""
import math
import os

from PIL import Image, ImageDraw, ImageFont

from pngstore import store

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FONTS = "/usr/share/fonts/truetype/liberation"
BOLD_FONT = os.path.join(FONTS, "LiberationSans-Bold.ttf")

SS = 4  # supersampling factor: shapes are drawn at SS times the size and scaled down

# The forms' palette.
TEXT = (52, 58, 62, 255)            # #343a3e
BLUE = (0, 170, 230, 255)           # the accent, rgb(0,170,230)
BLUE_HOVER = (38, 190, 245, 255)
BLUE_PRESSED = (0, 138, 190, 255)
BLUE_DARK = BLUE_PRESSED            # captions and centres drawn on the accent
GREEN = (0, 200, 5, 255)            # #00c805
ORANGE = (255, 150, 0, 255)         # #ff9600
ORANGE_DARK = (240, 140, 0, 255)    # #f08c00
WHITE = (255, 255, 255, 255)
BG_LIGHT = (244, 246, 248, 255)     # #f4f6f8
BG_MID = (233, 237, 240, 255)       # #e9edf0
BORDER = (213, 219, 224, 255)       # #d5dbe0
BORDER_DARK = (160, 170, 178, 255)
GREY_ICON = (138, 148, 156, 255)    # unselected tab icons
CLEAR = (0, 0, 0, 0)


def resources(*parts):
    """A folder under resources/ of the repository."""
    return os.path.join(ROOT, "resources", *parts)


# ---- supersampled drawing --------------------------------------------------------------------

def ss(*v):
    """Scales logical coordinates to the supersampled canvas."""
    return [round(x * SS) for x in v]


class Canvas:
    """Draws in logical pixels at SS times the size and scales down, for clean anti-aliased
    edges. Scripts take a subclass bound to their output folder from saving_to()."""

    out = None
    optimize = False

    def __init__(self, w, h, fill=CLEAR):
        self.w, self.h = w, h
        self.img = Image.new("RGBA", (w * SS, h * SS), fill)
        self.d = ImageDraw.Draw(self.img)

    def s(self, *v):
        return ss(*v)

    def redraw(self):
        self.d = ImageDraw.Draw(self.img)

    def rect(self, x0, y0, x1, y1, fill):
        self.d.rectangle(self.s(x0, y0, x1, y1), fill=fill)

    def rrect(self, x0, y0, x1, y1, r, fill=None, outline=None, width=1):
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
        """A polyline with round joints and round ends."""
        self.d.line([round(c * SS) for p in pts for c in p], fill=fill, width=round(width * SS),
                    joint="curve")
        r = width * SS / 2
        for (x, y) in (pts[0], pts[-1]):
            self.d.ellipse((x * SS - r, y * SS - r, x * SS + r, y * SS + r), fill=fill)

    def text(self, cx, cy, text, size, fill, font=BOLD_FONT):
        """Text centred on (cx, cy)."""
        fnt = ImageFont.truetype(font, round(size * SS))
        self.d.text((cx * SS, cy * SS), text, font=fnt, fill=fill, anchor="mm")

    def paste(self, layer):
        """Lays a canvas-sized RGBA picture over the canvas."""
        self.img.alpha_composite(layer)
        self.redraw()

    def image(self):
        return self.img.resize((self.w, self.h), Image.LANCZOS)

    def save(self, name, folder=None):
        folder = folder or self.out
        os.makedirs(folder, exist_ok=True)
        self.image().save(os.path.join(folder, name), optimize=self.optimize)


def saving_to(out, optimize=False):
    """The Canvas class of a script: save(name) writes into `out`."""
    return type("Canvas", (Canvas,), {"out": out, "optimize": optimize})


# Plain image and draw pair, for the scripts that draw with ImageDraw directly and write through
# pngstore.

def canvas(w, h, fill=CLEAR):
    img = Image.new("RGBA", (w * SS, h * SS), fill)
    return img, ImageDraw.Draw(img)


def store_scaled(img, path, size=None):
    """Scales a supersampled picture down (to `size`, else by SS) and stores it with pngstore."""
    if size is None:
        size = (img.size[0] // SS, img.size[1] // SS)
    store(img.resize(size, Image.LANCZOS), path)


def font(name, px):
    return ImageFont.truetype(os.path.join(FONTS, name), int(px * SS))


def text_centered(d, box, txt, fnt, fill):
    """Text centred in the logical `box` on a supersampled draw."""
    x0, y0, x1, y1 = box
    l, t, r, b = d.textbbox((0, 0), txt, font=fnt)
    d.text((x0 * SS + ((x1 - x0) * SS - (r - l)) / 2 - l,
            y0 * SS + ((y1 - y0) * SS - (b - t)) / 2 - t), txt, font=fnt, fill=fill)


# ---- masks and fills -------------------------------------------------------------------------

def disc_mask(c, cx, cy, r):
    mask = Image.new("L", c.img.size, 0)
    ImageDraw.Draw(mask).ellipse(c.s(cx - r, cy - r, cx + r, cy + r), fill=255)
    return mask


def clip_to_disc(c, layer, cx, cy, r):
    """Lays the canvas `layer` over `c`, cut to the disc."""
    clipped = Image.new("RGBA", layer.img.size, CLEAR)
    clipped.paste(layer.img, (0, 0), disc_mask(layer, cx, cy, r))
    c.paste(clipped)


def gradient(size, top, bottom):
    """A vertical gradient of the given size, from `top` to `bottom`."""
    n = size[1]
    g = Image.new("RGBA", (1, n))
    for y in range(n):
        t = y / max(1, n - 1)
        g.putpixel((0, y), tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)))
    return g.resize(size)


# ---- browser marks ---------------------------------------------------------------------------
# Each browser looks alike on its own plug-in's tab and on the one-click tiles.

def ie_mark(c, cx, cy, r, disc, letter, ring):
    """A flat browser badge: a disc with a bold lower-case e, circled by a tilted orbit (the half
    behind the disc and the half in front of it, tilted together)."""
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
    """A disc in three sectors around a ringed centre, with a thin gap between the sectors so the
    shape reads at 24 pixels too."""
    layer = Canvas(c.w, c.h)
    for i, colour in enumerate(colours):
        start = -90 + i * 120
        layer.pieslice(cx - r, cy - r, cx + r, cy + r, start, start + 120, colour)
    gap = max(0.8, r * 0.06)
    for i in range(3):
        a = math.radians(-90 + i * 120)
        # the ring colour from the centre past the rim parts the sectors; the disc clip cuts it
        # at the rim
        x1, y1 = cx + math.cos(a) * (r + gap * 2), cy + math.sin(a) * (r + gap * 2)
        layer.d.line(layer.s(cx, cy, x1, y1), fill=ring, width=round(gap * 2 * SS))
    layer.ellipse(cx - r * 0.5, cy - r * 0.5, cx + r * 0.5, cy + r * 0.5, fill=ring)
    layer.ellipse(cx - r * 0.36, cy - r * 0.36, cx + r * 0.36, cy + r * 0.36, fill=centre)
    clip_to_disc(c, layer, cx, cy, r)


def firefox_mark(c, cx, cy, r, globe, globe_light, tail, tail_dark, tail_light):
    """A globe held by a tail that sweeps round it from the upper left down and under it, with
    an ear at the top; reads as one shape down to 24 pixels."""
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
    shade = gradient(c.img.size, tail_light, tail_dark)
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


# ---- tab and button sets ---------------------------------------------------------------------

def main_tab(Canvas, normal, selected, draw):
    """A page's 90x80 button in the main window's tab column: `normal` on the clear column,
    `selected` on white with the blue edge. draw(c, is_selected) draws the icon."""
    c = Canvas(90, 80)
    draw(c, False)
    c.save(normal)
    c = Canvas(90, 80, WHITE)
    c.rect(0, 0, 3, 80, BLUE)
    draw(c, True)
    c.save(selected)


def settings_tab(Canvas, names, draw):
    """A page's 81x70 button in the settings dialog's tab column (#e9edf0): `names` are the
    normal, hover and selected pictures. draw(c, coloured) draws the icon."""
    normal, hover, selected = names
    c = Canvas(81, 70)
    draw(c, False)
    c.save(normal)
    c = Canvas(81, 70, BG_LIGHT)
    c.rect(0, 69, 81, 70, BORDER)
    draw(c, True)
    c.save(hover)
    c = Canvas(81, 70, WHITE)
    c.rect(0, 0, 3, 70, BLUE)
    draw(c, True)
    c.save(selected)


def folder(c, x, y, w, h, back, front):
    c.rrect(x, y, x + w * 0.45, y + h * 0.3, 1.5, back)
    c.rrect(x, y + h * 0.15, x + w, y + h, 2, back)
    c.rrect(x, y + h * 0.32, x + w, y + h, 2, front)


def file_buttons(Canvas, back=ORANGE_DARK, front=ORANGE):
    """The 32x32 folder-choice button of the folder panels: n normal, h under the mouse."""
    c = Canvas(32, 32)
    c.rrect(0.5, 0.5, 31.5, 31.5, 4, WHITE, outline=BORDER)
    folder(c, 7, 8, 18, 15, back, front)
    c.save("Btn_file_32x32_n.png")
    c = Canvas(32, 32)
    c.rrect(0.5, 0.5, 31.5, 31.5, 4, (230, 246, 252, 255), outline=BLUE)
    folder(c, 7, 8, 18, 15, back, front)
    c.save("Btn_file_32x32_h.png")


def frame_buttons(out, name, glyph, hover_bg, pressed_bg, glyph_hover=TEXT):
    """The 30x37 title-bar buttons (N, H, P) of a frameless window, stored with pngstore:
    glyph(d, colour) draws the sign on a supersampled draw."""
    for state, bg, fg in (("N", None, TEXT), ("H", hover_bg, glyph_hover), ("P", pressed_bg, glyph_hover)):
        img, d = canvas(30, 37)
        if bg:
            d.rectangle(ss(0, 0, 30, 37), fill=bg)
        glyph(d, fg)
        store_scaled(img, os.path.join(out, "%s_30x37_%s.png" % (name, state)))


def glyph_close(d, fg):
    d.line(ss(10, 13.5, 20, 23.5), fill=fg, width=int(1.6 * SS))
    d.line(ss(10, 23.5, 20, 13.5), fill=fg, width=int(1.6 * SS))
