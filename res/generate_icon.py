#!/usr/bin/python3
"""Draws the application icon: a control module box sending radio waves.

How to run (Debian 12):

    apt-get install -y python3-pil
    /usr/bin/python3 res/generate_icon.py

Writes tavro.png (256 x 256) and tavro-48.png (48 x 48) beside this script.
The output is the same on every run with Debian's Pillow, so the icon can be
regenerated instead of edited.  The small size is drawn with bolder strokes
and fewer details rather than shrunk, because screw terminals and thin waves
turn to mush at 48 pixels.
"""

import math
import os

from PIL import Image, ImageDraw

OVERSAMPLE = 4
OUT_DIR = os.path.dirname(os.path.abspath(__file__))
UNITS = 256.0  # the drawing is laid out on a 256-unit grid at every size

TILE = (0x15, 0x65, 0xC0)
TILE_SHADE = (0x0D, 0x47, 0xA1)
BOX = (0xFA, 0xFA, 0xFA)
BOX_EDGE = (0xCF, 0xD8, 0xDC)
PANEL = (0x26, 0x32, 0x38)
LED_ON = (0x66, 0xBB, 0x6A)
LED_SIGNAL = (0xFF, 0xCA, 0x28)
SCREW = (0x90, 0xA4, 0xAE)
WAVE = (0xFF, 0xFF, 0xFF)


class Surface:
    def __init__(self, size):
        self.size = size
        self.k = size * OVERSAMPLE / UNITS
        self.image = Image.new("RGBA", (size * OVERSAMPLE, size * OVERSAMPLE), (0, 0, 0, 0))
        self.draw = ImageDraw.Draw(self.image)

    def box(self, x0, y0, x1, y1):
        return [x0 * self.k, y0 * self.k, x1 * self.k - 1, y1 * self.k - 1]

    def rect(self, x0, y0, x1, y1, fill, radius=0):
        self.draw.rounded_rectangle(self.box(x0, y0, x1, y1), radius=radius * self.k, fill=fill)

    def circle(self, cx, cy, r, fill):
        self.draw.ellipse(self.box(cx - r, cy - r, cx + r, cy + r), fill=fill)

    def line(self, x0, y0, x1, y1, fill, width):
        self.draw.line([(x0 * self.k, y0 * self.k), (x1 * self.k, y1 * self.k)], fill=fill, width=int(width * self.k))
        for x, y in ((x0, y0), (x1, y1)):
            self.circle(x, y, width / 2.0, fill)

    def arc(self, cx, cy, r, start, end, fill, width):
        half = width / 2.0
        self.draw.arc(
            self.box(cx - r - half, cy - r - half, cx + r + half, cy + r + half),
            start,
            end,
            fill=fill,
            width=int(width * self.k),
        )
        for angle in (start, end):
            a = math.radians(angle)
            self.circle(cx + r * math.cos(a), cy + r * math.sin(a), half, fill)

    def result(self):
        return self.image.resize((self.size, self.size), Image.LANCZOS)


def draw_icon(size, detailed):
    s = Surface(size)
    # Tile with a darker lower edge so it reads as a raised button on any panel.
    s.rect(8, 12, 248, 250, TILE_SHADE, radius=52)
    s.rect(8, 6, 248, 242, TILE, radius=52)

    stroke = 12 if detailed else 20
    # Antenna on the module's top right, sending waves to both sides.
    ax, tip = 170, 66 if detailed else 72
    s.line(ax, 132, ax, tip, WAVE, stroke)
    s.circle(ax, tip, stroke * 0.95, WAVE)
    radii = (30, 54) if detailed else (40,)
    for r in radii:
        s.arc(ax, tip, r, -50, 50, WAVE, stroke)
        s.arc(ax, tip, r, 130, 230, WAVE, stroke)

    # Module box with its front panel of status lamps.
    top = 124 if detailed else 128
    s.rect(40, top, 216, 216, BOX_EDGE, radius=18)
    s.rect(44, top + 4, 212, 210, BOX, radius=15)
    s.rect(60, top + 18, 196, top + 52, PANEL, radius=8)
    lamp_y = top + 35
    lamp_r = 9 if detailed else 12
    s.circle(84, lamp_y, lamp_r, LED_ON)
    s.circle(116, lamp_y, lamp_r, LED_SIGNAL)
    if detailed:
        s.rect(140, lamp_y - 4, 182, lamp_y + 4, (0x54, 0x6E, 0x7A), radius=4)
        for i in range(6):
            x = 68 + i * 24
            s.circle(x, 196, 7, SCREW)
            s.line(x - 4, 196, x + 4, 196, BOX, 2.5)
    return s.result()


def main():
    draw_icon(256, True).save(os.path.join(OUT_DIR, "tavro.png"), "PNG")
    draw_icon(48, False).save(os.path.join(OUT_DIR, "tavro-48.png"), "PNG")


if __name__ == "__main__":
    main()
