#!/usr/bin/python3
"""Generates the demo product's sample files into examples/demo/files/:

    /usr/bin/python3 examples/demo/make_files.py      (needs python3-pil)

sunset.bmp, forest.bmp, harbour.bmp   small 8-bit pictures (they install into "Samples")
colors.txt                            DemoPaint's colour list: plain text that compresses well

readme.txt and Guide.hlp are written by hand.
"""
import math
import os
import sys

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # keep resources/ free of a cache folder
sys.path.insert(0, os.path.join(HERE, "..", "..", "resources"))
from make_artwork import SS, bmp8, check_bmp8, mix, vertical_gradient  # noqa: E402

FILES = os.path.join(HERE, "files")
W, H = 160, 120


def sunset():
    img = vertical_gradient((W * SS, H * SS), [(0, (0x3B, 0x2F, 0x6B)), (0.45, (0xF0, 0x8A, 0x4B)),
                                               (0.62, (0xFF, 0xD2, 0x7F)), (0.62, (0x2C, 0x4A, 0x78)),
                                               (1, (0x14, 0x24, 0x40))])
    d = ImageDraw.Draw(img)
    cx, cy, r = 96 * SS, 74 * SS, 17 * SS
    d.pieslice((cx - r, cy - r, cx + r, cy + r), 180, 360, fill=(0xFF, 0xB0, 0x40))
    for k in range(7):  # the sun's reflection on the water
        y = (78 + 5 * k) * SS
        half = (14 - 1.6 * k) * SS
        d.line([(cx - half, y), (cx + half, y)], fill=(0xF6, 0xA0, 0x50), width=SS)
    return img.resize((W, H), Image.LANCZOS)


def forest():
    img = vertical_gradient((W * SS, H * SS), [(0, (0xB8, 0xDA, 0xF2)), (0.7, (0xE8, 0xF2, 0xE0)),
                                               (0.7, (0x5E, 0x8C, 0x4A)), (1, (0x3C, 0x62, 0x30))])
    d = ImageDraw.Draw(img)
    for i in range(11):
        x = (8 + 14 * i + 5 * math.sin(i * 1.7)) * SS
        h = (44 + 18 * math.sin(i * 2.3 + 1)) * SS
        base = (86 + 6 * math.cos(i)) * SS
        colour = mix((0x1F, 0x4A, 0x2A), (0x3A, 0x6E, 0x3A), (i % 3) / 2)
        d.rectangle((x - 1.5 * SS, base - 2 * SS, x + 1.5 * SS, base + 6 * SS), fill=(0x5A, 0x3A, 0x22))
        d.polygon([(x, base - h), (x + 0.28 * h, base), (x - 0.28 * h, base)], fill=colour)
    return img.resize((W, H), Image.LANCZOS)


def harbour():
    img = vertical_gradient((W * SS, H * SS), [(0, (0x8F, 0xBC, 0xE6)), (0.55, (0xDD, 0xEC, 0xF7)),
                                               (0.55, (0x56, 0x80, 0xAA)), (1, (0x2E, 0x52, 0x7A))])
    d = ImageDraw.Draw(img)
    d.rectangle((0, 58 * SS, 44 * SS, 66 * SS), fill=(0x7A, 0x6A, 0x58))  # the pier
    for bx, colour in ((62, (0xD9, 0x4C, 0x3A)), (104, (0xF2, 0xF2, 0xEC))):
        x, y = bx * SS, 76 * SS
        d.polygon([(x - 18 * SS, y - 6 * SS), (x + 18 * SS, y - 6 * SS), (x + 12 * SS, y + 3 * SS),
                   (x - 12 * SS, y + 3 * SS)], fill=colour)
        d.line([(x, y - 6 * SS), (x, y - 40 * SS)], fill=(0x40, 0x30, 0x20), width=SS)
        d.polygon([(x + SS, y - 38 * SS), (x + 16 * SS, y - 9 * SS), (x + SS, y - 9 * SS)], fill=(0xFA, 0xF6, 0xE8))
    return img.resize((W, H), Image.LANCZOS)


def picture_bmp(img):
    palette_image = img.quantize(colors=256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    mapped = img.quantize(palette=palette_image, dither=Image.Dither.FLOYDSTEINBERG)
    used = max(mapped.getdata()) + 1
    flat = palette_image.getpalette()[:3 * used]
    palette = [tuple(flat[i:i + 3]) for i in range(0, len(flat), 3)]
    data = bmp8(W, H, palette, list(mapped.getdata()))
    check_bmp8(data, W, H, len(palette))
    return data


def colour_list():
    lines = ["DemoPaint colour list", "=====================", "",
             "Each line: number, name, red, green, blue (0-255), and the HTML notation.", ""]
    hues = ["red", "orange", "yellow", "lime", "green", "teal", "cyan", "sky", "blue", "violet", "magenta", "rose"]
    shades = ["deep", "dark", "medium", "plain", "light", "pale", "soft", "misty"]
    n = 1
    for i, hue in enumerate(hues):
        for j, shade in enumerate(shades):
            for k, tone in enumerate(("cool", "neutral", "warm")):
                angle = (i * 30 + (k - 1) * 6) % 360
                light = 0.18 + 0.1 * j
                sat = 0.85 - 0.08 * j
                c = (1 - abs(2 * light - 1)) * sat
                x = c * (1 - abs((angle / 60) % 2 - 1))
                m = light - c / 2
                r, g, b = [(c, x, 0), (x, c, 0), (0, c, x), (0, x, c), (x, 0, c), (c, 0, x)][angle // 60]
                rgb = [int(round(255 * (v + m))) for v in (r, g, b)]
                name = "%s %s %s" % (shade, tone, hue)
                lines.append("%4d  %-24s %3d %3d %3d   #%02X%02X%02X" % (n, name, *rgb, *rgb))
                n += 1
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def main():
    os.makedirs(FILES, exist_ok=True)
    for name, make in (("sunset.bmp", sunset), ("forest.bmp", forest), ("harbour.bmp", harbour)):
        with open(os.path.join(FILES, name), "wb") as f:
            f.write(picture_bmp(make()))
    with open(os.path.join(FILES, "colors.txt"), "wb") as f:
        f.write(colour_list())


if __name__ == "__main__":
    main()
