#!/usr/bin/python3
"""Generates the built-in artwork of the setup program into resources/art/.

    /usr/bin/python3 resources/make_artwork.py      (needs python3-pil and fonts-dejavu-core)

Writes, deterministically:
  panel_<NAME>.bmp     the eight screen panels, 8 bits per pixel, all with one shared colour table
                       (the program builds its palette from the first panel and draws every
                       palettised panel with it)
  dialog_103.bmp       side picture of the welcome and finish dialogs, 64 colours
  dialog_107.bmp       the same picture for 8-bit displays, 9 colours of the system's static palette
  dialog_113.bmp       the 64-colour picture without the emblem, for a publisher's own look
  panel_<NAME>-plain.bmp  DEZOVUVUR, LOGO and QUELLMARK without the emblem and wordmark, for a
                       publisher's own look (the shared colour table)
                       (both run-length compressed, BI_RLE8: the system loads them from the
                       resources and decodes them; the panels stay uncompressed, because the
                       program reads those itself)
  setup.ico            icon group 104: 32x32 in 16 and in 256 colours
  uninstall.ico        icon group 301: likewise
  setup-plain.ico      icon group 104 without the emblem's drop (an arrow goes into the carton),
                       for a publisher's own look: the same images, byte for byte as large, so that
                       quellpack can put them in place of the setup icon's
  preview_*.png        the panels composed on a screen the way the program places them

The screen: a white band 96 px high at the top, a blue band, and a white band 61 px high at the
bottom. Every panel edge that touches a band carries that band's exact colour, so panels and bands
meet without a visible seam.
"""

import io
import math
import os
import random
import struct
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
ART = os.path.join(HERE, "art")
FONT_DIR = "/usr/share/fonts/truetype/dejavu"

WHITE = (255, 255, 255)
BAND_BLUE = (0x56, 0x80, 0xAA)  # the blue band; also the product's default BackColor
NAVY = (0x1D, 0x35, 0x57)       # text and outlines
ORANGE = (0xEE, 0x8A, 0x2C)     # the warm accent
ORANGE_LIGHT = (0xFB, 0xC0, 0x6A)
DROP_DARK = (0x23, 0x4E, 0x7E)
DROP_LIGHT = (0x8F, 0xBE, 0xE6)

TOP_BAND = 96     # height of the top white band
BOTTOM_BAND = 61  # height of the bottom white band
SS = 4            # supersampling factor for smooth edges


# ---------------------------------------------------------------- small helpers

def mix(a, b, t):
    """Colour a blended towards b by t (0..1), rounded."""
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def font(size, bold=False):
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    return ImageFont.truetype(os.path.join(FONT_DIR, name), size)


def vertical_gradient(size, stops):
    """An RGB image whose rows go through the colour stops [(position 0..1, colour), ...]."""
    w, h = size
    column = Image.new("RGB", (1, h))
    for y in range(h):
        t = y / max(h - 1, 1)
        for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
            if p0 <= t <= p1:
                column.putpixel((0, y), mix(c0, c1, (t - p0) / max(p1 - p0, 1e-9)))
                break
    return column.resize((w, h), Image.NEAREST)


def radial_mask(size, centre, radius, inner=0.0):
    """L mask: 255 inside radius*inner, falling smoothly to 0 at radius."""
    w, h = size
    mask = Image.new("L", (w, h))
    px = mask.load()
    cx, cy = centre
    for y in range(h):
        for x in range(w):
            d = math.hypot(x - cx, y - cy) / radius
            if d <= inner:
                v = 1.0
            elif d >= 1.0:
                v = 0.0
            else:
                u = (d - inner) / (1.0 - inner)
                v = 1.0 - u * u * (3 - 2 * u)
            px[x, y] = int(round(255 * v))
    return mask


def drop_polygon(cx, cy, r, steps=64):
    """A water drop: a circle of radius r at (cx, cy) with a point 2r above its centre."""
    points = [(cx, cy - 2 * r)]
    for i in range(steps + 1):
        a = math.radians(-30 + 240 * i / steps)  # from the right tangent round the bottom
        points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return points


def paint_emblem(img, cx, cy, r, ring_colour=ORANGE, outline=None):
    """The Quellmark emblem on an RGBA/RGB image at supersampled scale: a spring's drop over two
    ripples. r is the radius of the drop's round part."""
    draw = ImageDraw.Draw(img)
    # Ripples: two flat rings under the drop.
    for k, (rx, ry, width) in enumerate(((1.9 * r, 0.45 * r, 0.18 * r), (2.7 * r, 0.68 * r, 0.13 * r))):
        box = (cx - rx, cy + 1.25 * r - ry, cx + rx, cy + 1.25 * r + ry)
        draw.ellipse(box, outline=ring_colour if k == 0 else mix(ring_colour, WHITE, 0.35),
                     width=max(1, int(width)))
    # The drop: a vertical gradient from dark to light, clipped to the drop shape.
    size = img.size
    shape = Image.new("L", size)
    ImageDraw.Draw(shape).polygon(drop_polygon(cx, cy, r), fill=255)
    top = int(cy - 2 * r)
    grad = Image.new("RGB", size, DROP_DARK)
    band = vertical_gradient((size[0], int(3 * r) + 2), [(0, DROP_LIGHT), (0.55, (0x4A, 0x86, 0xC0)),
                                                          (1, DROP_DARK)])
    grad.paste(band, (0, top))
    if outline:
        ImageDraw.Draw(img).polygon(drop_polygon(cx, cy, r * 1.12), fill=outline)
    img.paste(grad, (0, 0), shape)
    # Highlight: a soft white spot at the upper left, where the light comes from.
    hl = Image.new("L", size)
    ImageDraw.Draw(hl).ellipse((cx - 0.6 * r, cy - 0.7 * r, cx - 0.15 * r, cy + 0.05 * r), fill=210)
    hl = ImageChops.multiply(hl.filter(ImageFilter.GaussianBlur(0.12 * r)), shape)
    img.paste(Image.new("RGB", size, WHITE), (0, 0), hl)


def shrink(img, size):
    return img.resize(size, Image.LANCZOS)


# ---------------------------------------------------------------- the band seams (exact rows)

def top_shadow_rows():
    """11 rows: the soft shadow under the screen's top edge, ending in pure white."""
    rows = []
    for k in range(11):
        t = k / 10
        rows.append(mix((0xB9, 0xC6, 0xD3), WHITE, 1 - (1 - t) ** 2.2))
    return rows


def white_blue_rows():
    """10 rows at y = 96: the raised top band shades the blue band below it."""
    rows = []
    for k in range(10):
        t = k / 9
        rows.append(mix(mix(BAND_BLUE, NAVY, 0.55), BAND_BLUE, 1 - (1 - t) ** 2))
    return rows


def blue_white_rows():
    """10 rows ending the blue band: a soft light edge rising towards the bottom white band."""
    rows = []
    for k in range(10):
        t = k / 9
        rows.append(mix(BAND_BLUE, mix(BAND_BLUE, WHITE, 0.55), t ** 2.4))
    return rows


def rows_image(width, rows):
    img = Image.new("RGB", (width, len(rows)))
    for y, c in enumerate(rows):
        img.paste(c, (0, y, width, y + 1))
    return img


# ---------------------------------------------------------------- the eight panels (RGB)

def panel_blue():
    """256x128, tiled over the blue band on palette displays: the band's blue with a faint grain
    (70% the band's blue, 15% a shade lighter, 15% a shade darker).

    Every row is one random row of 256 pixels turned round by a random amount. Turning keeps each
    row seamless across the left and right tile joints, and the random amounts leave no lattice
    to see: no vertical repeat shows at the tile joints or where the clamped top row of tiles
    overlaps the row below it. To the stream encoder each row is a few stretches of bytes it has
    already seen in the rows above, so the panel costs little more than its first row."""
    w, h = 256, 128
    rng = random.Random(1729)
    light, dark = mix(BAND_BLUE, WHITE, 0.03), mix(BAND_BLUE, NAVY, 0.04)
    shade = round(0.15 * w)
    row = [BAND_BLUE] * (w - 2 * shade) + [light] * shade + [dark] * shade
    rng.shuffle(row)
    img = Image.new("RGB", (w, h))
    pixels = []
    for _ in range(h):
        turn = rng.randrange(w)
        pixels += row[turn:] + row[:turn]
    img.putdata(pixels)
    return img


def panel_topshadow():
    return rows_image(64, top_shadow_rows())


def panel_whiteblue():
    return rows_image(64, white_blue_rows())


def panel_bluewhite():
    return rows_image(64, blue_white_rows())


def apply_top_shadow(img):
    """Darkens the top 11 rows the way the shadow strip does, so a panel continues the strip."""
    rows = top_shadow_rows()
    out = img.copy()
    px = out.load()
    for y in range(11):
        f = [c / 255 for c in rows[y]]
        for x in range(img.size[0]):
            r, g, b = px[x, y]
            px[x, y] = (int(round(r * f[0])), int(round(g * f[1])), int(round(b * f[2])))
    return out


def panel_orange():
    """220x96 in the top-right corner of the top band: a rising sun with ripples of light."""
    w, h = 220, 96
    big = Image.new("RGB", (w * SS, h * SS), WHITE)
    d = ImageDraw.Draw(big)
    # The sun sits left of the corner: on narrow screens the panel is pushed right, partly off-screen.
    sun_x, sun_y = 132, 38
    cx, cy = sun_x * SS, sun_y * SS
    # Halo: soft orange glow.
    glow = radial_mask((w, h), (sun_x, sun_y), 84, inner=0.25).resize(big.size, Image.BILINEAR)
    glow = glow.point(lambda v: int(v * 0.42))
    big.paste(Image.new("RGB", big.size, ORANGE_LIGHT), (0, 0), glow)
    # Rings of light, getting fainter outwards.
    for k, radius in enumerate((39, 50, 61, 72)):
        colour = mix(ORANGE, WHITE, 0.25 + 0.17 * k)
        rr = radius * SS
        d.ellipse((cx - rr, cy - rr, cx + rr, cy + rr), outline=colour, width=int((2.6 - 0.4 * k) * SS))
    # The sun: a disc with a warm gradient.
    r = 27 * SS
    disc = Image.new("L", big.size)
    ImageDraw.Draw(disc).ellipse((cx - r, cy - r, cx + r, cy + r), fill=255)
    sun = vertical_gradient(big.size, [(0, (0xFF, 0xC9, 0x6B)), (0.55, ORANGE), (1, (0xD9, 0x6A, 0x1E))])
    big.paste(sun, (0, 0), disc)
    img = shrink(big, (w, h))
    # The bottom rows touch the blue band's shaded seam: keep them clean white.
    fade = Image.new("L", (w, h))
    fd = fade.load()
    for y in range(h):
        for x in range(w):
            t = min(1.0, max(0.0, (y - 76) / 19), max(0.0, (40 - x) / 40))
            fd[x, y] = int(round(255 * t * t * (3 - 2 * t)))
    img.paste(WHITE, (0, 0, w, h), fade)
    return apply_top_shadow(img)


def panel_dezovuvur(emblem=True):
    """466x80 title banner on the top white band: the emblem and three streams flowing right
    (without the emblem: the streams alone)."""
    w, h = 466, 80
    big = Image.new("RGB", (w * SS, h * SS), WHITE)
    streams = [((0x9C, 0xBB, 0xD9), 0.0, 7.5, 1.0), (BAND_BLUE, 1.2, 5.5, 0.0), (ORANGE, 2.3, 3.2, -1.0)]
    for colour, phase, thickness, offset in streams:
        layer = Image.new("L", big.size)
        ld = ImageDraw.Draw(layer)
        points_top, points_bottom = [], []
        for i in range(0, 401):
            x = 70 + (w - 80) * i / 400
            u = i / 400
            y = 44 + offset * 9 + 9 * math.sin(phase + u * 2.4 * math.pi) * (1 - 0.4 * u)
            half = thickness * (1 - u) ** 1.3 + 0.35
            points_top.append((x * SS, (y - half) * SS))
            points_bottom.append((x * SS, (y + half) * SS))
        ld.polygon(points_top + points_bottom[::-1], fill=255)
        big.paste(colour, (0, 0) + big.size, layer)
    # Emblem in a white ring, drawn over the start of the streams.
    ex, ey, er = 40 * SS, 40 * SS, 35 * SS
    d = ImageDraw.Draw(big)
    if emblem:
        d.ellipse((ex - er, ey - er, ex + er, ey + er), fill=WHITE, outline=(0xC8, 0xD6, 0xE4), width=2 * SS)
        paint_emblem(big, ex, ey - 4 * SS, 11 * SS)
    img = shrink(big, (w, h))
    # Fade the streams out before the right edge.
    fade = Image.new("L", (w, h))
    fd = fade.load()
    for y in range(h):
        for x in range(w):
            t = max(0.0, (x - (w - 70)) / 66)
            if not emblem:
                t = max(t, 1.0 - (x - 70) / 60)  # and in from the left, where the ring covered them
            fd[x, y] = int(round(255 * min(1.0, t) ** 1.5))
    img.paste(WHITE, (0, 0, w, h), fade)
    return img


def wordmark(big, x, baseline, size, spacing=0):
    """Draws "Quellmark" (two-tone) at supersampled scale; returns the end x."""
    d = ImageDraw.Draw(big)
    f = font(size, bold=True)
    for part, colour in (("Quell", NAVY), ("mark", ORANGE)):
        for ch in part:
            d.text((x, baseline), ch, font=f, fill=colour, anchor="ls")
            x += d.textlength(ch, font=f) + spacing
    return x


def panel_quellmark(emblem=True):
    """205x32 on the bottom white band: the maker's wordmark (without the emblem: the band)."""
    w, h = 205, 32
    big = Image.new("RGB", (w * SS, h * SS), WHITE)
    if not emblem:
        return shrink(big, (w, h))
    paint_emblem(big, 14 * SS, 17 * SS, 5.2 * SS)
    wordmark(big, 38 * SS, 24 * SS, 23 * SS, spacing=int(0.6 * SS))
    return shrink(big, (w, h))


def panel_logo(emblem=True):
    """226x153 in the bottom-right corner, straddling the blue band (rows 0..91, with the light
    seam in rows 82..91) and the bottom white band (rows 92..152). Only the left 175 columns are
    ever on screen. Without the emblem: the bands alone."""
    w, h = 226, 153
    seam = 92
    base = Image.new("RGB", (w, h), WHITE)
    base.paste(Image.new("RGB", (w, seam), BAND_BLUE), (0, 0))
    base.paste(rows_image(w, blue_white_rows()), (0, seam - 10))
    if not emblem:
        return base
    big = base.resize((w * SS, h * SS), Image.NEAREST)
    cx, cy, r = 92 * SS, 88 * SS, 54 * SS
    # Shadow of the badge, falling on the blue band only.
    shadow = Image.new("L", big.size)
    ImageDraw.Draw(shadow).ellipse((cx - r + 3 * SS, cy - r + 5 * SS, cx + r + 3 * SS, cy + r + 5 * SS), fill=150)
    shadow = shadow.filter(ImageFilter.GaussianBlur(4 * SS))
    above = Image.new("L", big.size)
    ImageDraw.Draw(above).rectangle((0, 0, big.size[0], (seam - 10) * SS), fill=255)
    shadow = ImageChops.multiply(shadow, above)
    big.paste(mix(BAND_BLUE, NAVY, 0.7), (0, 0) + big.size, shadow)
    d = ImageDraw.Draw(big)
    # The badge: an orange rim, a white face, the emblem.
    d.ellipse((cx - r, cy - r, cx + r, cy + r), fill=ORANGE)
    ri = r - 4 * SS
    d.ellipse((cx - ri, cy - ri, cx + ri, cy + ri), fill=WHITE)
    ri2 = r - 8 * SS
    d.ellipse((cx - ri2, cy - ri2, cx + ri2, cy + ri2), outline=(0xD5, 0xE1, 0xEC), width=int(1.5 * SS))
    paint_emblem(big, cx, cy - 2 * SS, 15 * SS)
    img = shrink(big, (w, h))
    # Restore the exact band rows wherever the badge does not reach, so the seams stay clean.
    exact = base
    keep = Image.new("L", (w, h), 255)
    ImageDraw.Draw(keep).ellipse((92 - 54 - 10, 88 - 54 - 10, 92 + 54 + 14, 88 + 54 + 14), fill=0)
    img.paste(exact, (0, 0), keep)
    return img


# ---------------------------------------------------------------- shared palette and BMP output

PANEL_ORDER = ["BLUE", "DEZOVUVUR", "LOGO", "QUELLMARK", "TOPSHADOW", "ORANGE", "BLUEWHITE", "WHITEBLUE"]
PANEL_SIZES = {"BLUE": (256, 128), "DEZOVUVUR": (466, 80), "LOGO": (226, 153), "QUELLMARK": (205, 32),
               "TOPSHADOW": (64, 11), "ORANGE": (220, 96), "BLUEWHITE": (64, 10), "WHITEBLUE": (64, 10)}


def reserved_colours(panels):
    """Colours that must come out exactly: the bands, the seam rows and the blue texture."""
    colours = [WHITE, BAND_BLUE] + top_shadow_rows() + white_blue_rows() + blue_white_rows()
    colours += sorted(set(panels["BLUE"].getdata()))
    unique = []
    for c in colours:
        if c not in unique:
            unique.append(c)
    return unique


def build_shared_palette(panels, size=236):
    """One colour table for all panels. 236 entries: a palette display keeps 20 colours for the
    system, so a larger table would have its surplus drawn in approximate colours.

    The free entries come from a median cut over the panels' distinct colours, each counted once:
    counted by area, the wide near-white fringes took some two dozen entries that the small
    gradients (the drops, the sun) need, and those then showed steps unless dithered."""
    reserved = reserved_colours(panels)
    taken = set(reserved)
    free = sorted({p for name in PANEL_ORDER for p in panels[name].getdata() if p not in taken})
    sample = Image.new("RGB", (len(free), 1))
    sample.putdata(free)
    want = size - len(reserved)
    while True:
        quant = sample.quantize(colors=want, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
        flat = quant.getpalette()[: 3 * want]
        palette = list(reserved)
        for i in range(0, len(flat), 3):
            c = tuple(flat[i:i + 3])
            if c not in palette:
                palette.append(c)
        # A box's mean can repeat a reserved colour; ask for one more box until the table is full.
        if len(palette) >= size or want >= len(free):
            return palette[:size], taken
        want += 1


def map_to_palette(img, palette, exact, dither=True):
    """Indices of img in palette (Floyd-Steinberg dithered if dither), exact colours kept exact."""
    pal_img = Image.new("P", (1, 1))
    flat = [v for c in palette for v in c]
    flat += list(palette[0]) * (256 - len(palette))
    pal_img.putpalette(flat)
    mode = Image.Dither.FLOYDSTEINBERG if dither else Image.Dither.NONE
    mapped = img.quantize(palette=pal_img, dither=mode)
    first = {}
    for i, c in enumerate(palette):
        first.setdefault(c, i)
    index_of_exact = {c: first[c] for c in exact}
    out = []
    for src, idx in zip(img.getdata(), mapped.getdata()):
        if src in index_of_exact:
            out.append(index_of_exact[src])
        elif idx >= len(palette):
            out.append(first[tuple(flat[3 * idx:3 * idx + 3])])
        else:
            out.append(idx)
    return out


BI_RGB, BI_RLE8 = 0, 1  # biCompression


def bmp8(width, height, palette, indices, rle=False):
    """A Windows BMP: BITMAPINFOHEADER, 8 bits per pixel, the pixel rows (bottom-up) directly after
    a colour table of exactly len(palette) entries. Uncompressed (BI_RGB) unless rle, then BI_RLE8."""
    assert 2 <= len(palette) <= 256
    rows = [indices[y * width:(y + 1) * width] for y in range(height - 1, -1, -1)]
    if rle:
        pixels = rle8_encode(rows)
    else:
        stride = (width + 3) & ~3
        pixels = b"".join(bytes(row) + b"\0" * (stride - width) for row in rows)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    offset = 14 + 40 + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, BI_RLE8 if rle else BI_RGB, len(pixels),
                       2835, 2835, len(palette), 0)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return head + info + table + pixels


def rle8_row(row):
    """The shortest BI_RLE8 encoding of one row, without its end-of-line: a choice at every pixel
    between a run (count, index: 2 bytes for up to 255 equal pixels) and an absolute block
    (0, count, the indices, padded to an even length: 3 to 255 pixels)."""
    n = len(row)
    best = [0] * (n + 1)   # bytes needed for row[i:]
    step = [None] * (n + 1)
    for i in range(n - 1, -1, -1):
        run = 1
        while i + run < n and run < 255 and row[i + run] == row[i]:
            run += 1
        choice = (2 + best[i + run], "run", run)
        for count in range(run - 1, 0, -1):  # a shorter run can let an absolute block pad less
            if 2 + best[i + count] < choice[0]:
                choice = (2 + best[i + count], "run", count)
        for count in range(3, min(255, n - i) + 1):
            cost = 2 + count + (count & 1) + best[i + count]
            if cost < choice[0]:
                choice = (cost, "abs", count)
        best[i], step[i] = choice[0], choice[1:]
    out = bytearray()
    i = 0
    while i < n:
        kind, count = step[i]
        if kind == "run":
            out += bytes((count, row[i]))
        else:
            out += bytes((0, count)) + bytes(row[i:i + count]) + b"\0" * (count & 1)
        i += count
    assert len(out) == best[0]
    return bytes(out)


def rle8_encode(rows):
    """BI_RLE8 pixel data: every row (bottom-up) ends with an end-of-line, the data with an
    end-of-bitmap. No deltas: every pixel is written."""
    return b"".join(rle8_row(row) + b"\0\0" for row in rows) + b"\0\1"


def rle8_decode(data, width, height):
    """The pixel rows (bottom-up) of BI_RLE8 data, with the stricter rules rle8_encode keeps:
    every row complete and ended, absolute blocks padded, nothing after the end-of-bitmap."""
    rows, row, i = [], [], 0
    while True:
        assert i + 2 <= len(data), "BI_RLE8 data ends without an end-of-bitmap"
        count, value = data[i], data[i + 1]
        i += 2
        if count:
            row += [value] * count
        elif value == 0:  # end of line
            assert len(row) == width, "BI_RLE8 row %d has %d pixels" % (len(rows), len(row))
            rows.append(row)
            row = []
            continue
        elif value == 1:  # end of bitmap
            break
        else:
            assert value != 2, "BI_RLE8 delta"
            block = data[i:i + value + (value & 1)]
            assert len(block) == value + (value & 1) and block[value:] in (b"", b"\0"), "bad absolute block"
            row += list(block[:value])
            i += len(block)
        assert len(row) <= width and len(rows) < height, "BI_RLE8 data overruns the bitmap"
    assert not row and len(rows) == height and i == len(data), "BI_RLE8 data ends badly"
    return rows


def check_bmp8(data, width, height, colours, indices=None):
    """The rules the setup program and quellpack rely on, checked on the bytes written. With
    indices, the data must be BI_RLE8 and decode to exactly those pixels."""
    magic, size, _, _, offset = struct.unpack_from("<2sIHHI", data, 0)
    hsize, w, h, planes, bits, comp, image, _, _, used, _ = struct.unpack_from("<IiiHHIIiiII", data, 14)
    assert magic == b"BM" and size == len(data) and hsize == 40 and planes == 1 and bits == 8
    assert (w, h) == (width, height) and used == colours
    assert offset == 14 + 40 + 4 * colours and offset + image == len(data)
    if indices is None:
        assert comp == BI_RGB and image == (width * 8 + 31) // 32 * 4 * height
        return
    assert comp == BI_RLE8
    rows = rle8_decode(data[offset:], width, height)
    assert [p for row in reversed(rows) for p in row] == list(indices), "BI_RLE8 data decodes differently"
    # An independent reader must agree.
    assert list(Image.open(io.BytesIO(data)).getdata()) == list(indices), "Pillow reads other pixels"


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


# ---------------------------------------------------------------- dialog side picture

# Nine colours of the system's static palette, so the picture shows unchanged on a palette display.
STATIC_NINE = [(255, 255, 255), (166, 202, 240), (192, 192, 192), (128, 128, 128), (0, 128, 128),
               (0, 0, 128), (0, 0, 0), (255, 255, 0), (128, 128, 0)]


def scene(flat, emblem=True):
    """129x190 picture: a spring in the hills under a rising sun, with the emblem at the spring
    unless emblem=False. flat=True draws with hard edges in the nine static colours only (and
    never the emblem)."""
    w, h = 129, 190
    s = 1 if flat else SS
    W, H = w * s, h * s
    if flat:
        img = Image.new("RGB", (W, H), STATIC_NINE[1])
    else:
        img = vertical_gradient((W, H), [(0, (0x9D, 0xC2, 0xE6)), (0.36, (0xE4, 0xEE, 0xF6)),
                                         (0.47, (0xFF, 0xEE, 0xD6)), (1, WHITE)])
    d = ImageDraw.Draw(img)
    # Sun.
    sx, sy, sr = 88 * s, 62 * s, 17 * s
    if not flat:
        glow = radial_mask((w, h), (88, 62), 44, inner=0.3).resize((W, H), Image.BILINEAR)
        img.paste(Image.new("RGB", (W, H), ORANGE_LIGHT), (0, 0), glow.point(lambda v: int(v * 0.5)))
        d.ellipse((sx - sr, sy - sr, sx + sr, sy + sr), fill=ORANGE)
    else:
        d.ellipse((sx - sr, sy - sr, sx + sr, sy + sr), fill=STATIC_NINE[7], outline=STATIC_NINE[8])

    def ridge(base, amp, freq, phase):
        return [(x * s, (base + amp * math.sin(phase + x * freq) + 0.4 * amp * math.sin(2.3 * phase + x * freq * 2.7)) * s)
                for x in range(0, w + 1)]

    hills = [(82, 9, 0.05, 0.6, (0xA9, 0xC3, 0xDB), STATIC_NINE[2]),
             (100, 8, 0.065, 2.1, (0x7E, 0xA2, 0xC5), STATIC_NINE[3]),
             (120, 10, 0.045, 4.0, BAND_BLUE, STATIC_NINE[4]),
             (146, 7, 0.07, 1.3, (0x34, 0x5E, 0x8A), STATIC_NINE[5])]
    for base, amp, freq, phase, colour, flat_colour in hills:
        pts = ridge(base, amp, freq, phase) + [(W, H), (0, H)]
        d.polygon(pts, fill=flat_colour if flat else colour)
        if base == 120:
            # A few firs on the middle ridge.
            for tx, th in ((14, 15), (22, 11), (29, 17), (104, 13), (112, 9)):
                ty = base + amp * math.sin(phase + tx * freq) + 0.4 * amp * math.sin(2.3 * phase + tx * freq * 2.7)
                fir = [(tx * s, (ty - th) * s), ((tx + th * 0.33) * s, (ty + 2) * s), ((tx - th * 0.33) * s, (ty + 2) * s)]
                d.polygon(fir, fill=STATIC_NINE[6] if flat else (0x22, 0x40, 0x62))
    # The stream: from a spring high in the hills, widening towards the viewer.
    left, right = [], []
    for i in range(0, 101):
        u = i / 100
        y = (104 + 86 * u) * s
        x = (64 + 18 * math.sin(u * 3.0 + 0.5) - 10 * u) * s
        half = (1.2 + 22 * u ** 1.6) * s
        left.append((x - half, y))
        right.append((x + half, y))
    d.polygon(left + right[::-1], fill=STATIC_NINE[1] if flat else (0xB7, 0xD6, 0xF0))
    if flat:
        d.line(left, fill=STATIC_NINE[0], width=1)
    else:
        d.line(left, fill=WHITE, width=int(1.2 * s))
        d.line(right, fill=(0x8C, 0xB6, 0xDD), width=int(1.0 * s))
    # The emblem, small, at the spring.
    if not flat:
        if emblem:
            paint_emblem(img, 62 * s, 170 * s, 7 * s, outline=WHITE)
        return shrink(img, (w, h))
    return img


def rich_bitmap(rich):
    """The 64-colour BMP of a rich scene."""
    # Median cut chooses the 64 colours; the mapping then dithers, so the sky shows no steps.
    chosen = rich.quantize(colors=64, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    quant = rich.quantize(palette=chosen, dither=Image.Dither.FLOYDSTEINBERG)
    flat_pal = chosen.getpalette()[:64 * 3]
    palette = [tuple(flat_pal[i:i + 3]) for i in range(0, 64 * 3, 3)]
    indices = list(quant.getdata())
    assert len(set(palette)) == 64 and max(indices) < 64, "the side picture must use 64 colours"
    data = bmp8(129, 190, palette, indices, rle=True)
    check_bmp8(data, 129, 190, 64, indices)
    return data


def dialog_bitmaps():
    rich = scene(flat=False)
    data103 = rich_bitmap(rich)
    flat = scene(flat=True)
    lookup = {c: i for i, c in enumerate(STATIC_NINE)}
    indices = [lookup[p] for p in flat.getdata()]
    assert len(set(indices)) == 9, "the palette-display picture must use all nine colours"
    data107 = bmp8(129, 190, STATIC_NINE, indices, rle=True)
    check_bmp8(data107, 129, 190, 9, indices)
    return data103, data107, rich, flat


# ---------------------------------------------------------------- icons

# The 16 colours of the standard VGA palette, the colour table of every 4-bit icon.
VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
         (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
         (255, 0, 255), (0, 255, 255), (255, 255, 255)]


# Colours of the icon, once in full colour and once from the 16-colour palette, where a carton
# is drawn the classic way in yellow and olive.
ICON_FULL = {"outline": (0x2B, 0x1D, 0x10), "back": (0x8A, 0x5A, 0x2A), "side": (0xB8, 0x6E, 0x25),
             "front": (0xE9, 0x98, 0x45), "flap_l": (0xF6, 0xB8, 0x6E), "flap_r": (0xC8, 0x7E, 0x34),
             "drop_edge": (0x10, 0x25, 0x45), "drop": (0x2E, 0x6C, 0xB4), "shine": (0xC8, 0xE2, 0xFF),
             "cross_edge": (0x40, 0x08, 0x08), "cross": (0xE0, 0x20, 0x20),
             "arrow_edge": (0x0C, 0x3A, 0x14), "arrow": (0x2E, 0xA0, 0x44)}
ICON_VGA = {"outline": (0, 0, 0), "back": (128, 128, 0), "side": (128, 128, 0), "front": (255, 255, 0),
            "flap_l": (255, 255, 255), "flap_r": (192, 192, 192), "drop_edge": (0, 0, 128),
            "drop": (0, 0, 255), "shine": (255, 255, 255), "cross_edge": (128, 0, 0), "cross": (255, 0, 0),
            "arrow_edge": (0, 128, 0), "arrow": (0, 255, 0)}


def icon_art(uninstall, colours, smooth=True, emblem=True):
    """32x32 RGBA: a carton with the emblem's drop going in (setup; emblem=False: a plain arrow)
    or a red cross (uninstall). smooth=False draws at 32x32 directly, with hard edges, for the
    16-colour image."""
    s = 8 if smooth else 1
    c = {k: v + (255,) for k, v in colours.items()}
    img = Image.new("RGBA", (32 * s, 32 * s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    # Carton: back, side, front, open flaps.
    front = [(4, 15), (21, 15), (21, 30), (4, 30)]
    side = [(21, 15), (28, 11), (28, 26), (21, 30)]
    flap_l = [(4, 15), (0, 10), (16, 10), (21, 15)]
    flap_r = [(21, 15), (28, 11), (30, 7), (23, 10)]
    back = [(0, 10), (7, 7), (30, 7), (23, 10)]

    def poly(points, fill):
        d.polygon([(x * s, y * s) for x, y in points], fill=c[fill], outline=c["outline"], width=s)

    poly(back, "back")
    poly(side, "side")
    poly(front, "front")
    poly(flap_l, "flap_l")
    poly(flap_r, "flap_r")
    d.line([(8 * s, 22 * s), (17 * s, 22 * s)], fill=c["side"], width=s)
    mark = Image.new("RGBA", img.size, (0, 0, 0, 0))
    md = ImageDraw.Draw(mark)
    if not uninstall and not emblem:
        # An arrow pointing down into the carton.
        arrow = [(13, 0), (17, 0), (17, 6), (21, 6), (15, 13), (9, 6), (13, 6)]
        md.polygon([(x * s, y * s) for x, y in arrow], fill=c["arrow"], outline=c["arrow_edge"], width=s)
    elif not uninstall:
        # A drop falling into the carton.
        md.polygon(drop_polygon(15 * s, 8 * s, 5.6 * s), fill=c["drop_edge"])
        md.polygon(drop_polygon(15 * s, 8 * s, 4.6 * s), fill=c["drop"])
        md.ellipse((11.5 * s, 6 * s, 14 * s, 9.5 * s), fill=c["shine"])
    else:
        # A red cross over the carton's front.
        for width, colour in ((7.5, "cross_edge"), (5, "cross")):
            md.line([(14 * s, 3 * s), (30 * s, 19 * s)], fill=c[colour], width=int(width * s))
            md.line([(30 * s, 3 * s), (14 * s, 19 * s)], fill=c[colour], width=int(width * s))
    img.alpha_composite(mark)
    return img.resize((32, 32), Image.LANCZOS) if smooth else img


def ico_image(rgba, bits):
    """One ICO image: BITMAPINFOHEADER (double height), colour table, XOR pixels, AND mask."""
    w, h = rgba.size
    opaque = [a >= 128 for a in rgba.getchannel("A").getdata()]
    rgb = Image.new("RGB", rgba.size, (0, 0, 0))
    rgb.paste(rgba.convert("RGB"), (0, 0), rgba.getchannel("A").point(lambda a: 255 if a >= 128 else 0))
    if bits == 4:
        palette = VGA16
        pal_img = Image.new("P", (1, 1))
        pal_img.putpalette([v for c in VGA16 for v in c] + [0] * (768 - 48))
        indices = list(rgb.quantize(palette=pal_img, dither=Image.Dither.NONE).getdata())
    else:
        q = rgb.quantize(colors=256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
        used = q.getpalette()
        palette = [tuple(used[i:i + 3]) for i in range(0, 768, 3)][:256]
        palette += [(0, 0, 0)] * (256 - len(palette))
        indices = list(q.getdata())
    indices = [i if o else 0 for i, o in zip(indices, opaque)]
    count = 1 << bits
    xor_stride = ((w * bits + 31) // 32) * 4
    and_stride = ((w + 31) // 32) * 4
    xor_rows, and_rows = [], []
    for y in range(h - 1, -1, -1):
        row = indices[y * w:(y + 1) * w]
        if bits == 4:
            packed = bytes((row[x] << 4) | row[x + 1] for x in range(0, w, 2))
        else:
            packed = bytes(row)
        xor_rows.append(packed + b"\0" * (xor_stride - len(packed)))
        mask_bits = 0
        for x in range(w):
            mask_bits = (mask_bits << 1) | (0 if opaque[y * w + x] else 1)
        mask = mask_bits.to_bytes((w + 7) // 8, "big")
        and_rows.append(mask + b"\0" * (and_stride - len(mask)))
    xor = b"".join(xor_rows)
    andm = b"".join(and_rows)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette[:count])
    info = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, bits, 0, len(xor) + len(andm), 0, 0, 0, 0)
    return info + table + xor + andm


def ico_file(uninstall, emblem=True):
    images = [(ico_image(icon_art(uninstall, ICON_VGA, smooth=False, emblem=emblem), 4), 4, 16),
              (ico_image(icon_art(uninstall, ICON_FULL, emblem=emblem), 8), 8, 0)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for data, bits, colours in images:
        out += struct.pack("<BBBBHHII", 32, 32, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(data for data, _, _ in images)


# ---------------------------------------------------------------- preview of the screen

PLACEMENT = {  # x(W), y(H), tiling mode, lower bound of x: (limit, replacement)
    "BLUE": (lambda W: W - 256, lambda H: H - 189, 2, None),
    "DEZOVUVUR": (lambda W: 10, lambda H: 12, 0, None),
    "LOGO": (lambda W: W - 175, lambda H: H - 153, 0, None),
    "QUELLMARK": (lambda W: 10, lambda H: H - 45, 0, None),
    "TOPSHADOW": (lambda W: W - 64, lambda H: 0, 1, (478, 414)),
    "ORANGE": (lambda W: W - 220, lambda H: 0, 0, (478, 478)),
    "BLUEWHITE": (lambda W: W - 239, lambda H: H - 71, 1, None),
    "WHITEBLUE": (lambda W: W - 64, lambda H: 96, 1, None),
}


def compose(width, height, panels, palette_display):
    """The screen as the program paints it: the bands, then the panels in table order."""
    screen = Image.new("RGB", (width, height), WHITE)
    screen.paste(BAND_BLUE, (0, 92, width, height - BOTTOM_BAND))
    screen.paste(WHITE, (0, 0, width, TOP_BAND))
    for slot, name in enumerate(PANEL_ORDER):
        fx, fy, mode, bound = PLACEMENT[name]
        x, y = fx(width), fy(height)
        if bound and x < bound[0]:
            x = bound[1]
        if slot == 0 and not palette_display:
            continue  # the texture only realises the palette on direct-colour displays
        img = panels[name]
        w, h = img.size
        x0 = x
        while True:
            screen.paste(img, (x, y))
            if mode == 0:
                break
            if mode == 1:
                if x <= 0:
                    break
            elif x <= 0:
                if y <= 97:
                    break
                x, y = x0 + w, max(97, y - h)
            x -= w
    return screen


# ---------------------------------------------------------------- main

def main():
    os.makedirs(ART, exist_ok=True)
    makers = {"BLUE": panel_blue, "DEZOVUVUR": panel_dezovuvur, "LOGO": panel_logo,
              "QUELLMARK": panel_quellmark, "TOPSHADOW": panel_topshadow, "ORANGE": panel_orange,
              "BLUEWHITE": panel_bluewhite, "WHITEBLUE": panel_whiteblue}
    rgb = {name: makers[name]() for name in PANEL_ORDER}
    for name in PANEL_ORDER:
        assert rgb[name].size == PANEL_SIZES[name], name
    palette, exact = build_shared_palette(rgb)
    decoded = {}
    for name in PANEL_ORDER:
        w, h = PANEL_SIZES[name]
        # Each pixel takes its nearest colour, undithered: the table holds enough shades for the
        # soft edges and gradients, and a dither's noise made the picture panels' streams about
        # a tenth larger.
        indices = map_to_palette(rgb[name], palette, exact, dither=False)
        data = bmp8(w, h, palette, indices)
        check_bmp8(data, w, h, len(palette))
        path = os.path.join(ART, "panel_%s.bmp" % name)
        write(path, data)
        decoded[name] = Image.open(path).convert("RGB")
    # The seams must come out exactly as the bands they meet.
    assert decoded["TOPSHADOW"].getpixel((0, 10)) == WHITE
    assert decoded["WHITEBLUE"].getpixel((0, 9)) == BAND_BLUE
    assert decoded["BLUEWHITE"].getpixel((0, 0)) == BAND_BLUE
    assert decoded["LOGO"].getpixel((0, 0)) == BAND_BLUE and decoded["LOGO"].getpixel((0, 152)) == WHITE
    print("panels: %d shared colours" % len(palette))

    # The publisher's look: the panels with the emblem, without it.
    for name, maker in (("DEZOVUVUR", panel_dezovuvur), ("LOGO", panel_logo), ("QUELLMARK", panel_quellmark)):
        w, h = PANEL_SIZES[name]
        indices = map_to_palette(maker(emblem=False), palette, exact, dither=False)
        write(os.path.join(ART, "panel_%s-plain.bmp" % name), bmp8(w, h, palette, indices))

    data103, data107, _, _ = dialog_bitmaps()
    write(os.path.join(ART, "dialog_103.bmp"), data103)
    write(os.path.join(ART, "dialog_107.bmp"), data107)
    write(os.path.join(ART, "dialog_113.bmp"), rich_bitmap(scene(flat=False, emblem=False)))

    write(os.path.join(ART, "setup.ico"), ico_file(uninstall=False))
    write(os.path.join(ART, "uninstall.ico"), ico_file(uninstall=True))
    write(os.path.join(ART, "setup-plain.ico"), ico_file(uninstall=False, emblem=False))

    compose(1024, 768, decoded, palette_display=True).save(os.path.join(ART, "preview_1024x768.png"))
    compose(640, 480, decoded, palette_display=False).save(os.path.join(ART, "preview_640x480.png"))
    if "--sheet" in sys.argv:
        # Enlarged dialog pictures and icons, for looking at them.
        sheet = Image.new("RGB", (129 * 4 + 40, 190 * 2 + 20), (0xEC, 0xE9, 0xD8))
        sheet.paste(Image.open(os.path.join(ART, "dialog_103.bmp")).convert("RGB").resize((258, 380)), (0, 0))
        sheet.paste(Image.open(os.path.join(ART, "dialog_107.bmp")).convert("RGB").resize((258, 380)), (268, 0))
        sheet.save("/tmp/art_sheet.png")
        icons = Image.new("RGB", (6 * 138, 128), (0x00, 0x80, 0x80))
        for k, name in enumerate(("setup.ico", "uninstall.ico", "setup-plain.ico")):
            ico = Image.open(os.path.join(ART, name))
            for j, size in enumerate(sorted(ico.info.get("sizes", {(32, 32)}))):
                pass
            for j, bpp in enumerate((4, 8)):
                ico.size = (32, 32)
                frame = ico.ico.getimage((32, 32), bpp).convert("RGBA")
                big = frame.resize((128, 128), Image.NEAREST)
                icons.paste(big, ((2 * k + j) * 138, 0), big)
        icons.save("/tmp/art_icons.png")


if __name__ == "__main__":
    main()
