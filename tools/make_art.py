#!/usr/bin/env python3
"""Renders Veltrane's pictures: the application icon, the icon theme's
pictures of it, the download button's bitmap and the landscape banner.

Run from the repository root:

    python3 tools/make_art.py            # writes them all into src/app/resources
    python3 tools/make_art.py --only icon  # just one: icon, theme, button or banner
    python3 tools/make_art.py --out DIR  # writes them under DIR instead

Needs only the Python 3 standard library, plus ImageMagick's `convert` (or
libjpeg's `cjpeg`) to encode the banner as a baseline JPEG. Every random choice
comes from a fixed seed, so re-running gives byte-identical files.
"""

import argparse
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

# One teal for everything: the icon's square and the button's field.
TEAL = (19, 134, 143)
TEAL_LIGHT = (31, 158, 166)
TEAL_DARK = (13, 110, 119)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)


def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def to_byte(v):
    v = int(v + 0.5)
    return 0 if v < 0 else 255 if v > 255 else v


# ---------------------------------------------------------------------------
# Shapes shared by the icon and the button
# ---------------------------------------------------------------------------


class Arrow:
    """A downward arrow: a shaft of half-width `w` from `top` to `neck`, then
    a head of half-width `h` ending in a point at `tip`, centred on `cx`."""

    def __init__(self, cx, top, neck, tip, w, h):
        self.cx, self.top, self.neck, self.tip, self.w, self.h = cx, top, neck, tip, w, h

    def contains(self, x, y):
        dx = abs(x - self.cx)
        if self.top <= y < self.neck:
            return dx <= self.w
        if self.neck <= y <= self.tip:
            return dx <= self.h * (self.tip - y) / (self.tip - self.neck)
        return False


def rounded_rect_contains(x, y, x0, y0, x1, y1, r):
    if not (x0 <= x <= x1 and y0 <= y <= y1):
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def coverage(shape, width, height, samples):
    """Fraction of each pixel covered by `shape`, by supersampling."""
    offsets = [(i + 0.5) / samples for i in range(samples)]
    total = samples * samples
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            hits = 0
            for oy in offsets:
                for ox in offsets:
                    if shape(px + ox, py + oy):
                        hits += 1
            row.append(hits / total)
        rows.append(row)
    return rows


# ---------------------------------------------------------------------------
# Icon
# ---------------------------------------------------------------------------


def icon_arrow(size):
    """Arrow geometry snapped to whole pixels so straight edges stay crisp."""
    cx = size / 2
    w = max(2, round(size / 8))
    h = round(size * 0.36)
    height = round(size * 0.66)
    top = (size - height) // 2
    tip = top + height
    neck = tip - h  # 45 degree head edges
    return Arrow(cx, top, neck, tip, w, h)


def icon_layers(size):
    """Coverage of the rounded square and of the arrow at one icon size."""
    radius = max(2.0, size * 0.14)
    square = coverage(
        lambda x, y: rounded_rect_contains(x, y, 0, 0, size, size, radius), size, size, 8
    )
    arrow = icon_arrow(size)
    arrow_cov = coverage(arrow.contains, size, size, 8)
    return square, arrow_cov


def palette_icon(size, levels):
    """Palette image: transparent corners via the mask, teal square and a white
    arrow whose edges use `levels` steps between teal and white."""
    square, arrow = icon_layers(size)
    palette = [BLACK] + [mix(TEAL, WHITE, i / (levels - 1)) for i in range(levels)]
    indices, mask = [], []
    for y in range(size):
        irow, mrow = [], []
        for x in range(size):
            if square[y][x] < 0.5:
                irow.append(0)
                mrow.append(1)
            else:
                step = round(arrow[y][x] * (levels - 1))
                irow.append(1 + step)
                mrow.append(0)
        indices.append(irow)
        mask.append(mrow)
    palette = [tuple(to_byte(c) for c in p) for p in palette]
    return indices, mask, palette


def truecolour_icon(size):
    """32-bit image: soft-edged square with a gentle top-to-bottom shade, a
    white arrow and a faint shadow under it."""
    square, arrow = icon_layers(size)
    base = icon_arrow(size)
    shadow_shape = Arrow(base.cx, base.top + 1, base.neck + 1, base.tip + 1, base.w, base.h)
    shadow = coverage(shadow_shape.contains, size, size, 8)
    pixels, mask = [], []
    for y in range(size):
        prow, mrow = [], []
        t = y / (size - 1)
        field = mix(TEAL_LIGHT, TEAL_DARK, t)
        for x in range(size):
            a = square[y][x]
            colour = mix(field, mix(TEAL_DARK, BLACK, 0.35), shadow[y][x] * 0.45)
            colour = mix(colour, WHITE, arrow[y][x])
            alpha = to_byte(a * 255)
            prow.append(tuple(to_byte(c) for c in colour) + (alpha,))
            mrow.append(1 if alpha == 0 else 0)
        pixels.append(prow)
        mask.append(mrow)
    return pixels, mask


def pack_bits(values, bits, width):
    """One bottom-up DIB row: `values` packed at `bits` per pixel, padded to 4 bytes."""
    out = bytearray()
    per_byte = 8 // bits
    for i in range(0, width, per_byte):
        byte = 0
        for j in range(per_byte):
            v = values[i + j] if i + j < width else 0
            byte |= v << (8 - bits * (j + 1))
        out.append(byte)
    while len(out) % 4:
        out.append(0)
    return bytes(out)


def dib_header(size, bits, image_bytes, colours_used):
    return struct.pack(
        "<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, image_bytes, 0, 0, colours_used, 0
    )


def mask_rows(mask, size):
    return b"".join(pack_bits(row, 1, size) for row in reversed(mask))


def palette_dib(size, bits, indices, mask, palette):
    full = [palette[i] if i < len(palette) else BLACK for i in range(1 << bits)]
    quads = b"".join(bytes((b, g, r, 0)) for (r, g, b) in full)
    xor = b"".join(pack_bits(row, bits, size) for row in reversed(indices))
    andm = mask_rows(mask, size)
    return dib_header(size, bits, len(xor) + len(andm), 0) + quads + xor + andm


def truecolour_dib(size, pixels, mask):
    xor = b"".join(
        b"".join(bytes((b, g, r, a)) for (r, g, b, a) in row) for row in reversed(pixels)
    )
    andm = mask_rows(mask, size)
    return dib_header(size, 32, len(xor) + len(andm), 0) + xor + andm


def make_icon():
    # (size, bits per pixel); this order is the order inside the file.
    wanted = [(32, 8), (48, 32), (16, 4), (16, 8), (32, 4)]
    images = []
    for size, bits in wanted:
        if bits == 32:
            pixels, mask = truecolour_icon(size)
            dib = truecolour_dib(size, pixels, mask)
            colour_count = 0
        else:
            levels = 5 if bits == 4 else 17
            indices, mask, palette = palette_icon(size, levels)
            dib = palette_dib(size, bits, indices, mask, palette)
            colour_count = 16 if bits == 4 else 0
        images.append((size, bits, colour_count, dib))

    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, bits, colour_count, dib in images:
        out += struct.pack("<BBBBHHII", size, size, colour_count, 0, 1, bits, len(dib), offset)
        offset += len(dib)
    for *_, dib in images:
        out += dib
    return bytes(out)


# The desktop's icon theme takes PNG files, one per size. 16, 32 and 48 are the
# sizes the program's own icon holds; 128 and 256 serve software centres and
# large launchers. All are the icon's 32-bit art, drawn afresh at each size.
THEME_SIZES = (16, 32, 48, 128, 256)


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def encode_png_rgba(pixels):
    height, width = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + b"".join(bytes(px) for px in row) for row in pixels)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def make_theme_icon(size):
    pixels, _ = truecolour_icon(size)
    return encode_png_rgba(pixels)


# ---------------------------------------------------------------------------
# Download button bitmap
# ---------------------------------------------------------------------------


def make_button_bitmap(width=149, height=84):
    cx = width / 2
    arrow_height, gap, bar = 42, 6, 6
    top = (height - (arrow_height + gap + bar)) // 2
    w, h = 6.5, 20.5
    tip = top + arrow_height
    arrow = Arrow(cx, top, tip - h, tip, w, h)
    bar_top = tip + gap
    bar_half = 27.5

    def shape(x, y):
        return arrow.contains(x, y) or rounded_rect_contains(
            x, y, cx - bar_half, bar_top, cx + bar_half, bar_top + bar, bar / 2
        )

    cov = coverage(shape, width, height, 4)
    rows = []
    for y in range(height):
        field = mix(TEAL_LIGHT, TEAL_DARK, y / (height - 1))
        rows.append([mix(field, WHITE, cov[y][x]) for x in range(width)])
    return encode_bmp24(rows, width, height)


def encode_bmp24(rows, width, height):
    stride = (width * 3 + 3) & ~3
    pixel_bytes = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((to_byte(b), to_byte(g), to_byte(r)))
        line += bytes(stride - len(line))
        pixel_bytes += line
    info = struct.pack(
        "<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixel_bytes), 2835, 2835, 0, 0
    )
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixel_bytes), 0, 0, 14 + 40)
    return header + info + bytes(pixel_bytes)


# ---------------------------------------------------------------------------
# Banner: a rendered mountain lake
# ---------------------------------------------------------------------------


def smooth(t):
    return t * t * (3 - 2 * t)


def noise_rows(rng, width, height, cell_x, cell_y):
    """Value noise in [0, 1] at full resolution, built separably: interpolate
    the coarse grid along x once per grid row, then blend whole rows along y."""
    gw = width // cell_x + 2
    gh = height // cell_y + 2
    grid = [[rng.random() for _ in range(gw)] for _ in range(gh)]
    xi = [x // cell_x for x in range(width)]
    xt = [smooth((x % cell_x) / cell_x) for x in range(width)]
    coarse = [
        [g[i] + (g[i + 1] - g[i]) * t for i, t in zip(xi, xt)] for g in grid
    ]
    rows = []
    for y in range(height):
        j = y // cell_y
        t = smooth((y % cell_y) / cell_y)
        a, b = coarse[j], coarse[j + 1]
        rows.append([p + (q - p) * t for p, q in zip(a, b)])
    return rows


def fbm_rows(rng, width, height, cell_x, cell_y, octaves, gain=0.5):
    """Sum of octaves of value noise, normalised to about [0, 1]."""
    total = [[0.0] * width for _ in range(height)]
    amp, norm = 1.0, 0.0
    for _ in range(octaves):
        layer = noise_rows(rng, width, height, max(1, cell_x), max(1, cell_y))
        total = [[s + v * amp for s, v in zip(sr, lr)] for sr, lr in zip(total, layer)]
        norm += amp
        amp *= gain
        cell_x //= 2
        cell_y //= 2
    return [[v / norm for v in row] for row in total]


def fbm_line(rng, width, cell, octaves, gain=0.5):
    """One-dimensional fractal noise in about [-1, 1]."""
    total = [0.0] * width
    amp, norm = 1.0, 0.0
    for _ in range(octaves):
        c = max(1, cell)
        grid = [rng.uniform(-1, 1) for _ in range(width // c + 2)]
        for x in range(width):
            i, t = x // c, smooth((x % c) / c)
            total[x] += (grid[i] + (grid[i + 1] - grid[i]) * t) * amp
        norm += amp
        amp *= gain
        cell //= 2
    return [v / norm for v in total]


def ridge_line(rng, width, base, peaks, rough, cell, octaves, gain=0.55):
    """Skyline y-values: a base line lowered (raised on screen) by pointed
    peaks (centre, left half-width, right half-width, height) plus fractal
    roughness that grows with altitude, so summits are the most broken."""
    detail = fbm_line(rng, width, cell, octaves, gain)
    fine = fbm_line(rng, width, 16, 4, 0.6)
    line = []
    for x in range(width):
        lift = 0.0
        for c, left, right, tall in peaks:
            d = (c - x) / left if x < c else (x - c) / right
            if d < 1.0:
                lift = max(lift, tall * (1.0 - d) ** 1.25)
        ragged = rough * (detail[x] + 0.5 * fine[x] * (0.3 + lift / 120.0))
        line.append(base - lift + ragged)
    return line


def blurred(values, radius):
    """Box blur of a 1-D list, edges clamped."""
    n = len(values)
    prefix = [0.0]
    for v in values:
        prefix.append(prefix[-1] + v)
    out = []
    for i in range(n):
        a, b = max(0, i - radius), min(n, i + radius + 1)
        out.append((prefix[b] - prefix[a]) / (b - a))
    return out


def slope(values):
    n = len(values)
    return [(values[min(n - 1, i + 1)] - values[max(0, i - 1)]) / 2 for i in range(n)]


class Banner:
    W, H = 1024, 768
    HORIZON = 470  # lake surface line
    SHORE = 612  # mean line where meadow meets water
    SUN = (548.0, 52.0)
    MARGIN = 320  # room for slanted gully lookups left and right of the picture

    SKY_TOP = (44, 94, 166)
    SKY_MID = (100, 150, 206)
    SKY_HAZE = (204, 218, 230)
    SUN_GLOW = (255, 242, 214)

    def __init__(self, seed=20240611):
        self.rng = random.Random(seed)
        W, H, rng = self.W, self.H, self.rng
        self.far = ridge_line(
            rng, W, 244,
            [(300, 230, 300, 134), (606, 190, 170, 104), (60, 150, 210, 64), (892, 250, 220, 116)],
            18, 96, 7, 0.58,
        )
        self.mid = ridge_line(
            rng, W, 334,
            [(150, 260, 200, 86), (480, 200, 260, 62), (790, 300, 300, 92)],
            12, 96, 6,
        )
        self.near = ridge_line(
            rng, W, 432, [(640, 420, 380, 66), (0, 330, 330, 78)], 12, 64, 6, 0.6
        )
        trees = fbm_line(rng, W, 4, 2, 0.7)
        self.near = [v - 3.0 * abs(t) for v, t in zip(self.near, trees)]
        self.shore = [
            self.SHORE + 26 * math.sin(x / 170.0 + 0.8) + 8 * s
            for x, s in zip(range(W), fbm_line(rng, W, 64, 4))
        ]

        # Which way each slope faces, from small shapes near the skyline to
        # big ones further down: positive means turned towards the sun.
        self.faces = {
            name: [[math.tanh(1.8 * s) for s in slope(blurred(line, r))] for r in (3, 10, 28, 70)]
            for name, line in (("far", self.far), ("mid", self.mid), ("near", self.near))
        }
        # Direction the gullies run down from each part of the skyline.
        self.fall = {
            name: [math.tanh(2.0 * s) for s in slope(blurred(line, 60))]
            for name, line in (("far", self.far), ("mid", self.mid))
        }

        sky_rows = 300
        self.cloud = fbm_rows(rng, W, sky_rows, 256, 96, 6, 0.52)
        wide = W + 2 * self.MARGIN
        self.gullies = [
            [1.0 - abs(2.0 * v - 1.0) for v in row]
            for row in fbm_rows(rng, wide, 400, 40, 256, 3, 0.5)
        ]
        self.texture = fbm_rows(rng, W, H, 64, 32, 5, 0.6)
        self.grain = fbm_rows(rng, W, self.HORIZON, 6, 4, 2, 0.6)
        self.ripples = fbm_rows(rng, W, H - self.HORIZON, 256, 4, 4, 0.6)
        self.grass = fbm_rows(rng, W, H - 540, 4, 16, 2, 0.5)

    # -- sky -------------------------------------------------------------

    def sky(self, x, y):
        t = clamp01(y / 300.0)
        if t < 0.45:
            colour = mix(self.SKY_TOP, self.SKY_MID, smooth(t / 0.45))
        else:
            colour = mix(self.SKY_MID, self.SKY_HAZE, smooth((t - 0.45) / 0.55))
        dx, dy = x - self.SUN[0], y - self.SUN[1]
        r2 = dx * dx + dy * dy
        glow = 0.9 * math.exp(-r2 / 900.0) + 0.3 * math.exp(-r2 / 20000.0)
        glow += 0.14 * math.exp(-r2 / 160000.0)
        colour = mix(colour, self.SUN_GLOW, clamp01(glow))
        if y < len(self.cloud):
            colour = self.clouds(x, y, colour, glow)
        return colour

    def cloud_density(self, x, y):
        rows = self.cloud
        y = min(max(y, 0), len(rows) - 1)
        fade = 1.0 - clamp01((y - 140) / 140.0)
        v = rows[y][x] + 0.08 * (1.0 - y / 300.0)
        return clamp01((v - 0.52) / 0.2) * fade

    def clouds(self, x, y, colour, glow):
        d = self.cloud_density(x, y)
        if d <= 0.0:
            return colour
        above = self.cloud_density(x, y - 5)
        below = self.cloud_density(x, y + 5)
        light = clamp01(0.62 + 2.2 * (below - above))
        cloud = mix((164, 174, 194), (250, 250, 250), light)
        cloud = mix(cloud, self.SUN_GLOW, clamp01(glow * 0.6))
        return mix(colour, cloud, smooth(d) * 0.88)

    # -- mountains -------------------------------------------------------

    def face_light(self, name, x, depth, scale):
        faces = self.faces[name]
        level = 0 if depth < scale else 1 if depth < 3 * scale else 2 if depth < 8 * scale else 3
        return faces[level][x]

    def gully(self, name, x, depth, slant):
        """Ridged noise draped down the slope: (value, change across the slope)."""
        row = self.gullies[min(int(depth), len(self.gullies) - 1)]
        u = int(x - slant * depth * self.fall[name][x]) + self.MARGIN
        u = min(max(u, 1), len(row) - 2)
        return row[u], row[u + 1] - row[u - 1]

    def far_range(self, x, y):
        depth = max(0.0, y - self.far[x])
        ridge, across = self.gully("far", x, depth, 0.8)
        grain = self.grain[y][x] - 0.5
        light = 0.5 + 0.45 * self.face_light("far", x, depth, 6) + 3.5 * across + 0.3 * grain
        light = clamp01(light)
        rock = mix((40, 48, 72), (140, 134, 130), light)
        # Snow lies lower along the crests and higher in the gullies.
        snowline = 164 + 40 * self.texture[y][x] + 70 * (ridge - 0.5) + 30 * grain
        snow = clamp01((snowline - y) / 12.0)
        if snow > 0.0:
            rock = mix(rock, mix((112, 132, 178), (250, 250, 252), light), snow)
        haze = 0.1 + 0.48 * clamp01(depth / 170.0)
        return mix(rock, self.SKY_HAZE, haze)

    def mid_range(self, x, y):
        depth = max(0.0, y - self.mid[x])
        _, across = self.gully("mid", x, depth, 0.5)
        grain = self.grain[y][x] - 0.5
        light = 0.5 + 0.3 * self.face_light("mid", x, depth, 5) + 3.0 * across + 0.3 * grain
        light = clamp01(light)
        tex = self.texture[y][x]
        rock = mix((40, 58, 66), (112, 122, 112), light)
        rock = mix(rock, (46, 72, 54), clamp01(depth / 70.0) * (0.4 + 0.6 * tex))
        haze = 0.2 + 0.4 * clamp01(depth / 150.0)
        return mix(rock, (166, 186, 202), haze)

    def near_range(self, x, y):
        depth = y - self.near[x]
        tex = self.texture[y][x]
        light = clamp01(0.5 + 0.3 * self.face_light("near", x, depth, 4) + 0.8 * (tex - 0.5))
        forest = mix((18, 40, 30), (62, 96, 58), light)
        haze = 0.12 + 0.1 * clamp01(depth / 80.0)
        return mix(forest, (150, 172, 180), haze)

    def land(self, x, y):
        if y >= self.near[x]:
            return self.near_range(x, y), self.near, self.mid_or_behind
        if y >= self.mid[x]:
            return self.mid_range(x, y), self.mid, self.far_or_sky
        if y >= self.far[x]:
            return self.far_range(x, y), self.far, self.sky
        return self.sky(x, y), None, None

    def mid_or_behind(self, x, y):
        if y >= self.mid[x]:
            return self.mid_range(x, y)
        return self.far_or_sky(x, y)

    def far_or_sky(self, x, y):
        if y >= self.far[x]:
            return self.far_range(x, y)
        return self.sky(x, y)

    def upper(self, x, y):
        """Sky and mountains, with skyline pixels blended by coverage."""
        colour, line, behind = self.land(x, y)
        if line is not None:
            cover = line[x] - y
            if -1.0 < cover < 0.0 and y > 0:
                # Only part of this pixel lies below the skyline.
                colour = mix(behind(x, y), colour, 1.0 + cover)
        return colour

    # -- water and meadow -------------------------------------------------

    def lake(self, x, y, image):
        d = y - self.HORIZON
        rip = self.ripples[d]
        wobble = (rip[x] - 0.5) * (3 + d * 0.12)
        sx = min(max(int(x + wobble), 0), self.W - 1)
        sy = max(0, self.HORIZON - 1 - int(d * 0.92))
        reflected = image[sy][sx]
        water = mix((34, 70, 92), (24, 52, 64), clamp01(d / 150.0))
        colour = mix(reflected, water, 0.22 + 0.5 * clamp01(d / 160.0))
        streak = rip[min(x + 3, self.W - 1)] - rip[max(x - 3, 0)]
        colour = mix(colour, (226, 234, 240), clamp01(streak * 4.0 - 0.1) * 0.35)
        if d < 2:
            colour = mix(colour, (120, 138, 130), 0.25)  # the far bank's edge
        return mix(colour, (0, 0, 0), 0.06)

    def meadow(self, x, y):
        d = y - self.shore[x]
        t = clamp01((y - 560) / 208.0)
        g = self.grass[y - 540][x]
        tex = self.texture[y][x]
        base = mix((118, 150, 66), (52, 92, 34), t)
        colour = mix(base, (30, 58, 22), clamp01(0.6 * (0.55 - g) + 0.7 * (0.5 - tex) + 0.1))
        if d < 4:
            colour = mix(colour, (92, 96, 70), 0.5)  # wet bank
        return colour

    def render(self):
        W, H = self.W, self.H
        image = []
        flower_rng = random.Random(self.rng.random())
        for y in range(H):
            row = []
            for x in range(W):
                shore = self.shore[x]
                if y < self.HORIZON:
                    row.append(self.upper(x, y))
                elif y < shore:
                    colour = self.lake(x, y, image)
                    if y > shore - 1.0:
                        colour = mix(colour, self.meadow(x, y), y + 1.0 - shore)
                    row.append(colour)
                else:
                    row.append(self.meadow(x, y))
            image.append(row)
        self.scatter_flowers(image, flower_rng)
        return image

    def scatter_flowers(self, image, rng):
        for _ in range(900):
            x = rng.randrange(self.W)
            y = rng.randrange(640, self.H)
            if y < self.shore[x] + 10:
                continue
            colour = rng.choice([(250, 246, 226), (246, 214, 72), (224, 120, 170)])
            size = 1 + int((y - 640) / 70)
            for yy in range(y, min(self.H, y + size)):
                for xx in range(x, min(self.W, x + size)):
                    image[yy][xx] = mix(image[yy][xx], colour, 0.85)


def encode_ppm(image):
    height, width = len(image), len(image[0])
    body = bytearray()
    for row in image:
        body += bytes(to_byte(c) for px in row for c in px)
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(body)


def ppm_to_jpeg(ppm_path, jpeg_path):
    convert = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else shutil.which("convert")
    if convert:
        cmd = [convert, ppm_path, "-quality", "88", "-interlace", "none",
               "-sampling-factor", "2x2", "-strip", jpeg_path]
    elif shutil.which("cjpeg"):
        cmd = ["cjpeg", "-quality", "88", "-sample", "2x2", "-outfile", jpeg_path, ppm_path]
    else:
        sys.exit("make_art: need ImageMagick 'convert' or 'cjpeg' to write the banner")
    subprocess.run(cmd, check=True)


def make_banner(jpeg_path):
    image = Banner().render()
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "banner.ppm")
        with open(ppm, "wb") as f:
            f.write(encode_ppm(image))
        ppm_to_jpeg(ppm, jpeg_path)


# ---------------------------------------------------------------------------


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    print("wrote", path)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description="Render Veltrane's icon and pictures.")
    parser.add_argument("--out", default=os.path.join(root, "src", "app", "resources"))
    parser.add_argument("--only", choices=["icon", "theme", "button", "banner"])
    args = parser.parse_args()
    if args.only in (None, "icon"):
        write(os.path.join(args.out, "icons", "veltrane.ico"), make_icon())
    if args.only in (None, "theme"):
        for size in THEME_SIZES:
            path = os.path.join(args.out, "icons", "hicolor", "%dx%d.png" % (size, size))
            write(path, make_theme_icon(size))
    if args.only in (None, "button"):
        write(os.path.join(args.out, "pictures", "download_arrow.bmp"), make_button_bitmap())
    if args.only in (None, "banner"):
        path = os.path.join(args.out, "pictures", "banner.jpg")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        make_banner(path)
        print("wrote", path)


if __name__ == "__main__":
    main()
