#!/usr/bin/python3
"""Draws every picture that the two pages show.

How to run (Debian 12):

    apt-get install -y python3-pil fonts-dejavu-core
    /usr/bin/python3 pages/pictures/generate_pictures.py

The pictures are written beside this script under their stored names
(BURN.GIF, CAT.GIF, ..., WARNING.JPG).  Use the system interpreter: the
drawing relies on Debian's Pillow (9.4) and DejaVu fonts, and the output is
byte-for-byte the same on every run with them, so the pictures can be
regenerated and compared in review instead of being edited by hand.

Everything is drawn at four times the stored size and reduced with a
Lanczos filter, which gives smooth edges without any anti-aliasing support
in ImageDraw itself.
"""

import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

SCALE = 4
OUT_DIR = os.path.dirname(os.path.abspath(__file__))
FONT_DIR = "/usr/share/fonts/truetype/dejavu"

WHITE = (255, 255, 255)
HEADER = (0x26, 0x26, 0x26)  # the banner the header pictures stand on
INK = (0x21, 0x21, 0x21)
SLATE = (0x37, 0x47, 0x4F)
SLATE_MID = (0x60, 0x7D, 0x8B)
PLATE = (0xEC, 0xEF, 0xF1)
PLATE_EDGE = (0xB0, 0xBE, 0xC5)
GREY = (0x9E, 0x9E, 0x9E)
GREY_DARK = (0x75, 0x75, 0x75)
GREEN = (0x43, 0xA0, 0x47)
GREEN_DARK = (0x2E, 0x7D, 0x32)
GREEN_LIGHT = (0x81, 0xC7, 0x84)
BLUE = (0x1E, 0x88, 0xE5)
BLUE_DARK = (0x15, 0x65, 0xC0)
RED = (0xE5, 0x39, 0x35)
ORANGE = (0xFB, 0x8C, 0x00)
AMBER = (0xFF, 0xCA, 0x28)
YELLOW = (0xFF, 0xC1, 0x07)


def font(name, px):
    return ImageFont.truetype(os.path.join(FONT_DIR, name), int(round(px)))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def rgba(color, alpha=255):
    return tuple(color[:3]) + (alpha,)


class Canvas:
    """An RGBA drawing surface addressed in stored-picture pixels.

    Coordinates are floats in the final picture's pixel grid; each call scales
    them to the oversampled surface, so the drawings read like the picture
    they produce.
    """

    def __init__(self, width, height, background=None):
        self.width = width
        self.height = height
        fill = (0, 0, 0, 0) if background is None else rgba(background)
        self.image = Image.new("RGBA", (width * SCALE, height * SCALE), fill)
        self.draw = ImageDraw.Draw(self.image)

    @staticmethod
    def s(value):
        return value * SCALE

    def box(self, box):
        x0, y0, x1, y1 = box
        return [self.s(x0), self.s(y0), self.s(x1) - 1, self.s(y1) - 1]

    def pts(self, points):
        return [(self.s(x), self.s(y)) for x, y in points]

    def rect(self, box, fill, radius=0, outline=None, width=0):
        self.draw.rounded_rectangle(
            self.box(box),
            radius=self.s(radius),
            fill=rgba(fill) if fill else None,
            outline=rgba(outline) if outline else None,
            width=int(self.s(width)),
        )

    def ellipse(self, box, fill, outline=None, width=0):
        self.draw.ellipse(
            self.box(box),
            fill=rgba(fill) if fill else None,
            outline=rgba(outline) if outline else None,
            width=int(self.s(width)),
        )

    def circle(self, cx, cy, r, fill, outline=None, width=0):
        self.ellipse((cx - r, cy - r, cx + r, cy + r), fill, outline, width)

    def polygon(self, points, fill):
        self.draw.polygon(self.pts(points), fill=rgba(fill))

    def line(self, points, color, width, round_caps=True):
        scaled = self.pts(points)
        self.draw.line(scaled, fill=rgba(color), width=int(round(self.s(width))), joint="curve")
        if round_caps:
            r = self.s(width) / 2.0
            for x, y in (scaled[0], scaled[-1]):
                self.draw.ellipse([x - r, y - r, x + r - 1, y + r - 1], fill=rgba(color))

    def arc(self, cx, cy, r, start, end, color, width, round_caps=True):
        """Arc of a stroke centred on radius r; angles in degrees, clockwise from 3 o'clock."""
        half = width / 2.0
        outer = (cx - r - half, cy - r - half, cx + r + half, cy + r + half)
        self.draw.arc(self.box(outer), start, end, fill=rgba(color), width=int(round(self.s(width))))
        if round_caps:
            for angle in (start, end):
                px, py = polar(cx, cy, r, angle)
                self.circle(px, py, half, color)

    def text(self, cx, cy, text, color, face, px):
        """Centre the inked shape of the text (not its line box) on cx, cy."""
        f = font(face, self.s(px))
        left, top, right, bottom = self.draw.textbbox((0, 0), text, font=f)
        x = self.s(cx) - (left + right) / 2.0
        y = self.s(cy) - (top + bottom) / 2.0
        self.draw.text((x, y), text, font=f, fill=rgba(color))

    def paste(self, other, x=0, y=0):
        self.image.alpha_composite(other.image, (int(self.s(x)), int(self.s(y))))

    def result(self):
        return self.image.resize((self.width, self.height), Image.LANCZOS)


def polar(cx, cy, r, angle_deg):
    a = math.radians(angle_deg)
    return cx + r * math.cos(a), cy + r * math.sin(a)


def bezier(p0, p1, p2, p3, steps=24):
    out = []
    for i in range(steps + 1):
        t = i / steps
        u = 1 - t
        out.append(
            (
                u * u * u * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t * t * t * p3[0],
                u * u * u * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t * t * t * p3[1],
            )
        )
    return out


def path(start, *curves):
    """A closed outline from cubic segments, each given as (c1, c2, end)."""
    points = [start]
    current = start
    for c1, c2, end in curves:
        points.extend(bezier(current, c1, c2, end)[1:])
        current = end
    return points


def arrow_head(c, tip, direction_deg, length, spread, color):
    back = direction_deg + 180
    left = polar(tip[0], tip[1], length, back - spread)
    right = polar(tip[0], tip[1], length, back + spread)
    c.polygon([tip, left, right], color)


def curved_arrow(c, cx, cy, r, start, sweep, color, width, head_length, head_width):
    """A clockwise arc ending in a head that follows the circle's tangent."""
    end = start + sweep
    c.arc(cx, cy, r, start, end + 2, color, width, round_caps=False)
    c.circle(*polar(cx, cy, r, start), width / 2.0, color)
    base = polar(cx, cy, r, end)
    heading = math.radians(end + 90 + 22)  # bend the tip slightly inwards, along the curve
    tip = (base[0] + head_length * math.cos(heading), base[1] + head_length * math.sin(heading))
    outer = polar(base[0], base[1], head_width / 2.0, end)
    inner = polar(base[0], base[1], -head_width / 2.0, end)
    c.polygon([tip, outer, inner], color)


# --- saving -------------------------------------------------------------------


def flatten(img, matte):
    base = Image.new("RGBA", img.size, rgba(matte))
    base.alpha_composite(img)
    return base.convert("RGB")


def save_jpeg(img, name):
    flatten(img, WHITE).save(
        os.path.join(OUT_DIR, name), "JPEG", quality=94, subsampling=0, optimize=False
    )


def to_palette(img, matte, transparent=True):
    """Palette image whose edges are blended with the colour the page shows behind it.

    GIF has one-bit transparency, so a soft edge can only be right against one
    background; each picture is matted against the background of the place it
    is shown in.  Index 255 is kept for the transparent colour.
    """
    rgb = flatten(img, matte)
    pal = rgb.quantize(colors=255, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    palette = pal.getpalette()[: 255 * 3]
    palette += [0, 0, 0] * (255 - len(palette) // 3)
    palette += list(matte)
    pal.putpalette(palette)
    if transparent:
        alpha = img.getchannel("A")
        clear = alpha.point(lambda a: 255 if a < 64 else 0)
        pal.paste(255, mask=clear)
    return pal


def save_gif(img, name, matte=WHITE, transparent=True):
    pal = to_palette(img, matte, transparent)
    kwargs = {"transparency": 255} if transparent else {}
    pal.save(os.path.join(OUT_DIR, name), "GIF", optimize=False, **kwargs)


# --- pictures -----------------------------------------------------------------


def burn():
    c = Canvas(32, 33)
    outer = path(
        (16, 31.5),
        ((9, 31.5), (4.5, 26.5), (5, 20.5)),
        ((5.5, 15), (9.5, 12.5), (10.5, 7.5)),
        ((13.5, 10), (14, 13), (13.8, 15)),
        ((17, 11), (18, 5.5), (16.5, 1)),
        ((23.5, 5), (27.5, 13), (27, 20.5)),
        ((26.5, 27), (22, 31.5), (16, 31.5)),
    )
    c.polygon(outer, RED)
    middle = path(
        (16, 31.5),
        ((11.5, 31.5), (8.5, 28), (9, 24)),
        ((9.5, 20.5), (12.5, 18.5), (13, 15.5)),
        ((15.5, 17.5), (16.5, 19.5), (16.3, 21)),
        ((18.5, 18), (19.5, 14.5), (19, 11.5)),
        ((23, 15), (24, 20), (23.5, 24)),
        ((23, 28.5), (20, 31.5), (16, 31.5)),
    )
    c.polygon(middle, ORANGE)
    inner = path(
        (16, 31.5),
        ((13, 31.5), (11.5, 29), (12, 26.5)),
        ((12.5, 24), (15, 22.5), (15.5, 20.5)),
        ((18.5, 22.5), (20, 25), (19.8, 27.5)),
        ((19.5, 30), (18, 31.5), (16, 31.5)),
    )
    c.polygon(inner, AMBER)
    save_gif(c.result(), "BURN.GIF")


def cat():
    c = Canvas(51, 21)
    c.rect((0.5, 0.5, 50.5, 20.5), (0x4A, 0x4A, 0x4A), radius=4)
    c.rect((0.5, 0.5, 50.5, 20.5), None, radius=4, outline=(0x6E, 0x6E, 0x6E), width=1)
    c.text(25.5, 10.5, "CAT", WHITE, "DejaVuSans-Bold.ttf", 13)
    save_gif(c.result(), "CAT.GIF", matte=HEADER)


def clock():
    c = Canvas(32, 34)
    cx, cy, r = 16, 17, 15
    c.circle(cx, cy, r, SLATE)
    c.circle(cx, cy, r - 1.6, (0x45, 0x5A, 0x64))
    for hour in range(12):
        angle = hour * 30 - 90
        major = hour % 3 == 0
        p0 = polar(cx, cy, r - (5.2 if major else 4.2), angle)
        p1 = polar(cx, cy, r - 3.0, angle)
        c.line([p0, p1], WHITE if major else (0xB0, 0xBE, 0xC5), 1.6 if major else 1.0)
    c.line([(cx, cy), polar(cx, cy, 6.5, -90 + 300)], WHITE, 2.2)  # hour hand at ten
    c.line([(cx, cy), polar(cx, cy, 9.5, -90 + 60)], WHITE, 1.6)  # minute hand at ten past
    second = 150  # at forty seconds, with a short tail through the centre
    c.line([polar(cx, cy, 2.5, second + 180), polar(cx, cy, 10.5, second)], (0xFF, 0x70, 0x43), 0.9)
    c.circle(cx, cy, 1.8, (0xFF, 0x70, 0x43))
    save_jpeg(c.result(), "CLOCK.JPG")


def delete():
    c = Canvas(20, 20)
    c.rect((7.5, 1.5, 12.5, 4.5), None, radius=1.2, outline=GREY_DARK, width=1.3)
    c.rect((2.5, 3.5, 17.5, 5.8), GREY_DARK, radius=1)
    body = [(4, 6.8), (16, 6.8), (15, 18.5), (5, 18.5)]
    c.polygon(body, GREY_DARK)
    c.rect((4.4, 16.5, 15.6, 18.5), GREY_DARK, radius=1.4)
    for x in (7.5, 10, 12.5):
        c.line([(x, 9), (x, 15.8)], (0xE0, 0xE0, 0xE0), 1.1)
    save_gif(c.result(), "DEL.GIF")


def firmware():
    c = Canvas(32, 32)
    body = (7, 12, 25, 30)
    for i in range(4):
        y = 15 + i * 4
        c.rect((3.5, y - 0.9, 8, y + 0.9), GREY_DARK, radius=0.5)
        c.rect((24, y - 0.9, 28.5, y + 0.9), GREY_DARK, radius=0.5)
    c.rect(body, SLATE, radius=2.2)
    c.rect((10.5, 18, 21.5, 27), (0x54, 0x6E, 0x7A), radius=1.2)
    # A white halo keeps the arrow readable where it enters the chip.
    c.line([(16, 1.5), (16, 14)], WHITE, 6.2)
    arrow_head(c, (16, 24.8), 90, 10.5, 40, WHITE)
    c.line([(16, 2), (16, 15.5)], BLUE, 3.4)
    arrow_head(c, (16, 23), 90, 8.6, 38, BLUE)
    save_jpeg(c.result(), "FW.JPG")


def gear_outline(cx, cy, r_root, r_tip, teeth, tooth_frac=0.5, taper=0.72):
    points = []
    step = 360.0 / teeth
    for i in range(teeth):
        a = i * step - 90
        half_tip = step * tooth_frac * taper / 2
        half_base = step * tooth_frac / 2
        for angle, r in (
            (a - step / 2 + half_base, r_root),
            (a - half_base, r_root),
            (a - half_tip, r_tip),
            (a + half_tip, r_tip),
            (a + half_base, r_root),
        ):
            points.append(polar(cx, cy, r, angle))
    return points


def gear():
    c = Canvas(64, 65)
    cx, cy = 32, 32.5
    c.polygon(gear_outline(cx, cy, 22, 29, 10), INK)
    c.circle(cx, cy, 22, INK)
    c.circle(cx, cy, 9.5, WHITE)
    save_jpeg(c.result(), "GEAR.JPG")


def pulse_plate(color, label, name):
    c = Canvas(25, 23)
    # A step pulse: low shoulders on both sides and a raised middle.
    c.rect((0.5, 12.5, 24.5, 22.5), color, radius=2.5)
    c.rect((5, 0.5, 20, 22.5), color, radius=2.5)
    c.text(12.5, 11.2, label, WHITE, "DejaVuSans-Bold.ttf", 13.5)
    save_gif(c.result(), name)


def round_badge(color, label, name):
    c = Canvas(25, 23)
    c.circle(12.5, 11.5, 10.8, color)
    c.text(12.5, 11.5, label, WHITE, "DejaVuSans-Bold.ttf", 13.5)
    save_gif(c.result(), name)


def lamp(color, light, name):
    c = Canvas(32, 32)
    c.rect((1, 1, 31, 31), PLATE_EDGE, radius=6)
    c.rect((2.6, 2.6, 29.4, 29.4), PLATE, radius=4.8)
    c.rect((5, 5, 27, 27), mix(color, INK, 0.25), radius=3.6)
    c.rect((5.8, 5.8, 26.2, 26.2), color, radius=3)
    c.rect((8, 7.5, 24, 11), light, radius=1.75)
    save_jpeg(c.result(), name)


def mod_reset():
    c = Canvas(32, 33)
    c.rect((1, 1.5, 31, 31.5), PLATE_EDGE, radius=6)
    c.rect((2.2, 2.7, 29.8, 30.3), PLATE, radius=5)
    for start in (200, 20):
        curved_arrow(c, 16, 16.5, 8.2, start, 112, SLATE_MID, 2.6, 6.0, 7.0)
    save_jpeg(c.result(), "MOD_RESET.JPG")


def network():
    c = Canvas(64, 67)
    stroke = 3.2
    # Links first so the boxes sit cleanly on top of them.
    c.line([(32, 20), (32, 36)], INK, stroke, round_caps=False)
    c.line([(14, 36), (50, 36)], INK, stroke)
    c.line([(14, 36), (14, 47)], INK, stroke, round_caps=False)
    c.line([(50, 36), (50, 47)], INK, stroke, round_caps=False)

    def node(x0, y0, x1, y1):
        c.rect((x0, y0, x1, y1), INK, radius=3)
        c.rect((x0 + 3.2, y0 + 3.2, x1 - 3.2, y1 - 6.5), WHITE, radius=1.2)
        c.circle(x1 - 5.2, y1 - 3.3, 1.2, WHITE)

    node(20, 3, 44, 21)
    node(2, 46, 26, 64)
    node(38, 46, 62, 64)
    save_jpeg(c.result(), "NETWORK.JPG")


def switch(on):
    c = Canvas(100, 29)
    track = (1, 1, 99, 28)
    if on:
        c.rect(track, BLUE_DARK, radius=13.5)
        c.rect((2, 2, 98, 27), BLUE, radius=12.5)
        c.text(38, 14.5, "ON", WHITE, "DejaVuSans-Bold.ttf", 15)
        knob_x = 85
    else:
        c.rect(track, PLATE_EDGE, radius=13.5)
        c.rect((2, 2, 98, 27), WHITE, radius=12.5)
        c.text(62, 14.5, "OFF", GREY_DARK, "DejaVuSans-Bold.ttf", 15)
        knob_x = 15
    c.circle(knob_x, 14.5, 11, BLUE_DARK if on else GREY_DARK)
    c.circle(knob_x, 14.5, 10, WHITE if on else mix(GREY, WHITE, 0.35))
    save_jpeg(c.result(), "ON.JPG" if on else "OFF.JPG")


def onoff():
    c = Canvas(25, 25)
    cx, cy, r = 12.5, 13.2, 8.6
    c.arc(cx, cy, r, -90 + 38, 270 - 38, SLATE_MID, 2.8)
    c.line([(cx, 2.6), (cx, 12.2)], SLATE_MID, 2.8)
    save_gif(c.result(), "ONOFF.GIF")


def ping():
    c = Canvas(24, 15)
    c.rect((0, 0, 24, 15), (0, 0, 0), radius=2.5)
    c.text(12, 7.6, "PING", WHITE, "DejaVuSansCondensed-Bold.ttf", 8.4)
    save_gif(c.result(), "PING.GIF")


def power():
    c = Canvas(32, 34)
    # Battery standing upright with a cap, filled with charge bars.
    c.rect((8.5, 2, 15.5, 5), GREEN_DARK, radius=1)
    c.rect((4, 4, 20, 32.5), GREEN_DARK, radius=3)
    c.rect((6, 6, 18, 30.5), WHITE, radius=1.8)
    for i in range(4):
        y = 24.5 - i * 6
        c.rect((7.5, y, 16.5, y + 4.5), GREEN, radius=1)
    # Plug on the right, its lead curving away below.
    c.line([(26, 26), (26, 30), (23.5, 33.5)], INK, 1.8, round_caps=False)
    c.rect((22, 17, 30, 26.5), INK, radius=2)
    c.rect((23.4, 12, 24.9, 17.5), INK, radius=0.5)
    c.rect((27.1, 12, 28.6, 17.5), INK, radius=0.5)
    save_jpeg(c.result(), "POWER.JPG")


def radio():
    c = Canvas(42, 48)
    cx = 21
    top = 17
    beacon = 11.5
    # Lattice mast: two legs, cross braces and a beacon on top.
    for foot in (11.5, 30.5):
        c.line([(cx, top), (foot, 46)], INK, 2.6)
    for t0, t1 in ((0.28, 0.58), (0.58, 0.88)):
        y0 = top + (46 - top) * t0
        y1 = top + (46 - top) * t1
        xl0, xr0 = cx - 9.5 * t0, cx + 9.5 * t0
        xl1, xr1 = cx - 9.5 * t1, cx + 9.5 * t1
        c.line([(xl0, y0), (xr1, y1)], INK, 1.5)
        c.line([(xr0, y0), (xl1, y1)], INK, 1.5)
        c.line([(xl1, y1), (xr1, y1)], INK, 1.5)
    c.line([(cx, top), (cx, beacon)], INK, 2.2)
    c.circle(cx, beacon, 3, INK)
    for r in (7, 12):
        c.arc(cx, beacon, r, -40, 40, INK, 2.4)
        c.arc(cx, beacon, r, 140, 220, INK, 2.4)
    save_jpeg(c.result(), "RADIO.JPG")


def rarrow():
    c = Canvas(37, 20)
    c.line([(3, 10), (24, 10)], INK, 5)
    c.polygon([(35.5, 10), (21, 1.5), (21, 18.5)], INK)
    save_jpeg(c.result(), "RARROW.JPG")


def push_button(color, dark, light, name):
    c = Canvas(60, 55)
    cx, cy = 30, 27.5
    c.circle(cx, cy + 0.8, 26, (0xDD, 0xE2, 0xE5))
    c.circle(cx, cy, 25.5, PLATE_EDGE)
    c.circle(cx, cy, 23.8, PLATE)
    c.circle(cx, cy + 1.2, 19, dark)
    c.circle(cx, cy, 18.5, color)
    c.ellipse((cx - 11, cy - 15.2, cx + 11, cy - 4.5), light)
    c.ellipse((cx - 13.5, cy - 12, cx + 13.5, cy - 2), color)
    save_jpeg(c.result(), name)


def reset():
    c = Canvas(32, 30)
    for start in (205, 25):
        curved_arrow(c, 16, 15, 10.5, start, 108, GREEN, 3.4, 7.6, 8.8)
    save_gif(c.result(), "RESET.GIF")


def setup():
    c = Canvas(20, 21)
    c.rect((0, 0.5, 20, 20.5), (0x4A, 0x4A, 0x4A), radius=4)
    plate = (0x4A, 0x4A, 0x4A)
    # Wrench from bottom right up to an open jaw at the top left.
    c.line([(15.8, 15.8), (7.0, 7.0)], WHITE, 2.6)
    c.circle(5.4, 5.4, 3.9, WHITE)
    c.polygon([(2.2, 0.4), (6.0, 4.2), (4.2, 6.0), (0.4, 2.2)], plate)
    # Screwdriver from a blade at the top right down to its handle at the bottom left.
    c.line([(16.4, 3.6), (9.0, 11.0)], WHITE, 1.5)
    c.line([(9.6, 10.4), (4.2, 15.8)], WHITE, 3.8)
    save_gif(c.result(), "SETUP.GIF", matte=HEADER)


def shadow_separator():
    width, height = 2044, 41
    top = 10
    img = Image.new("L", (width, height), 255)
    pixels = []
    for y in range(height):
        for x in range(width):
            u = (x - width / 2.0) / (width / 2.0)
            spread = max(0.0, 1.0 - u * u) ** 1.6
            if y < top or spread <= 0:
                pixels.append(255)
                continue
            depth = 3.0 + 15.0 * spread
            fall = math.exp(-(((y - top) / depth) ** 2))
            darkness = 0.30 * spread * fall
            pixels.append(int(round(255 * (1.0 - darkness))))
    img.putdata(pixels)
    img.convert("RGB").save(
        os.path.join(OUT_DIR, "SHADOWSEPARATOR.JPG"), "JPEG", quality=94, subsampling=0
    )


def sms():
    c = Canvas(24, 26)
    c.rect((0.5, 3, 23.5, 19.5), BLUE, radius=4)
    c.polygon([(4.5, 17), (10.5, 17), (4, 24.5)], BLUE)
    c.text(12, 11.4, "SMS", WHITE, "DejaVuSansCondensed-Bold.ttf", 8.6)
    save_jpeg(c.result(), "SMS.JPG")


def serial_number():
    c = Canvas(32, 30)
    c.rect((1, 3, 31, 27), PLATE_EDGE, radius=5)
    c.rect((2.2, 4.2, 29.8, 25.8), PLATE, radius=4)
    c.text(16, 15, "SN", SLATE, "DejaVuSans-Bold.ttf", 13.5)
    save_jpeg(c.result(), "SN.JPG")


def thermometer():
    c = Canvas(32, 57)
    cx = 13
    bulb_cy, bulb_r = 47, 8
    c.rect((cx - 5, 2, cx + 5, 46), PLATE_EDGE, radius=5)
    c.circle(cx, bulb_cy, bulb_r, PLATE_EDGE)
    c.rect((cx - 3.6, 3.4, cx + 3.6, 46), WHITE, radius=3.6)
    c.circle(cx, bulb_cy, bulb_r - 1.4, WHITE)
    c.circle(cx, bulb_cy, bulb_r - 3.0, GREEN)
    c.rect((cx - 2, 17, cx + 2, 46), GREEN, radius=2)
    for i in range(7):
        y = 8 + i * 5
        length = 6 if i % 2 == 0 else 4
        c.line([(cx + 8, y), (cx + 8 + length, y)], GREY_DARK, 1.4)
    save_jpeg(c.result(), "TEMPSENSOR2.JPG")


def terminal():
    c = Canvas(70, 70)
    c.rect((3, 8, 67, 62), SLATE, radius=6)
    c.rect((3, 8, 67, 20), (0x54, 0x6E, 0x7A), radius=6)
    c.rect((3, 15, 67, 20), SLATE)
    for i, color in enumerate(((0xEF, 0x53, 0x50), (0xFF, 0xCA, 0x28), (0x66, 0xBB, 0x6A))):
        c.circle(10.5 + i * 6.5, 14, 2.1, color)
    c.line([(12, 29), (20, 35.5), (12, 42)], (0x69, 0xF0, 0xAE), 3.4)
    c.line([(25, 43), (38, 43)], WHITE, 3.4)
    save_jpeg(c.result(), "TERMINAL.JPG")


def transparent_font():
    Image.new("RGBA", (10, 10), (225, 225, 225, 125)).save(
        os.path.join(OUT_DIR, "TRANSPARENT_FONT.PNG"), "PNG"
    )


def waiting():
    strokes = 9
    cx = cy = 24
    inner, outer, width = 10.5, 19.5, 4.6
    frames = []
    for frame in range(strokes):
        c = Canvas(48, 48, WHITE)
        for i in range(strokes):
            age = (frame - i) % strokes  # 0 is the head of the turning ring
            shade = mix((0x55, 0x55, 0x55), (0xDC, 0xDC, 0xDC), age / (strokes - 1.0))
            angle = i * 360.0 / strokes - 90
            c.line([polar(cx, cy, inner, angle), polar(cx, cy, outer, angle)], shade, width)
        grey = c.result().convert("L")
        # One shared grey ramp as palette keeps every frame's colours identical.
        frame_image = Image.frombytes("P", grey.size, grey.tobytes())
        frame_image.putpalette([v for level in range(256) for v in (level, level, level)])
        frames.append(frame_image)
    frames[0].save(
        os.path.join(OUT_DIR, "WAITING.GIF"),
        "GIF",
        save_all=True,
        append_images=frames[1:],
        duration=100,
        loop=0,
        optimize=False,
        disposal=1,
    )


def warning():
    c = Canvas(50, 47)
    corner = 4.5
    # Rounded triangle: a thick stroke of round joins around a filled core.
    tri = [(25, 3 + corner), (3 + corner * 0.9, 44 - corner * 0.5), (47 - corner * 0.9, 44 - corner * 0.5)]
    c.polygon(tri, YELLOW)
    c.line(tri + [tri[0]], YELLOW, corner * 2)
    c.rect((22.6, 15, 27.4, 32), INK, radius=2.4)
    c.circle(25, 37.5, 2.7, INK)
    save_jpeg(c.result(), "WARNING.JPG")


def main():
    if not os.path.isdir(FONT_DIR):
        sys.exit("DejaVu fonts are missing: apt-get install -y fonts-dejavu-core")
    burn()
    cat()
    clock()
    delete()
    firmware()
    gear()
    pulse_plate(GREY, "0", "IMPL_0.GIF")
    pulse_plate(GREEN, "1", "IMPL_1.GIF")
    pulse_plate(BLUE, "R", "IMPL_R.GIF")
    lamp(GREY, (0xBD, 0xBD, 0xBD), "IN_GRAY.JPG")
    lamp(GREEN, GREEN_LIGHT, "IN_GREEN.JPG")
    round_badge(GREY, "0", "LEVEL_0.GIF")
    round_badge(GREEN, "1", "LEVEL_1.GIF")
    round_badge(BLUE, "R", "LEVEL_R.GIF")
    mod_reset()
    network()
    switch(False)
    switch(True)
    onoff()
    ping()
    power()
    radio()
    rarrow()
    push_button(GREY, GREY_DARK, (0xBD, 0xBD, 0xBD), "RELE_GRAY.JPG")
    push_button(GREEN, GREEN_DARK, GREEN_LIGHT, "RELE_GREEN.JPG")
    reset()
    setup()
    shadow_separator()
    sms()
    serial_number()
    thermometer()
    terminal()
    transparent_font()
    waiting()
    warning()


if __name__ == "__main__":
    main()
