#!/usr/bin/env python3
"""Draws the program's two icons and writes them as .ico files.

make_icons.py [--check] OUTDIR writes (or, with --check, compares with)
  OUTDIR/KBackup.ico     icon group 103: a floppy disk with a green arrow
                         going into it (backup)
  OUTDIR/KBackupAlt.ico  icon group 104: the same disk with an orange arrow
                         coming out of it (restore)
Each file holds two 32 x 32 images, 256 colours first, then 16 colours, both
palette bitmaps with an AND mask. The build uses the committed .ico files;
run this again only when the pictures change. Standard library only.
"""
import os
import struct
import sys

SIZE = 32

# The Windows 16-colour palette, in its usual order.
VGA = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER, GREY, RED, LIME, \
    YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(16)


def inside(poly, px, py):
    """Even-odd test of a point against a polygon of (x, y) corners."""
    hit = False
    n = len(poly)
    for i in range(n):
        x1, y1 = poly[i]
        x2, y2 = poly[(i + 1) % n]
        if (y1 > py) != (y2 > py):
            x = x1 + (py - y1) * (x2 - x1) / (y2 - y1)
            if px < x:
                hit = not hit
    return hit


def region(poly):
    """The pixels whose centres lie inside the polygon (corners on pixel edges)."""
    return {(x, y) for y in range(SIZE) for x in range(SIZE)
            if inside(poly, x + 0.5, y + 0.5)}


def rect(x0, y0, x1, y1):
    """Pixels x0..x1-1, y0..y1-1."""
    return {(x, y) for y in range(y0, y1) for x in range(x0, x1)}


def edge(pixels):
    """The pixels of a region that touch a pixel outside it (4-neighbourhood)."""
    return {(x, y) for (x, y) in pixels
            if any(n not in pixels for n in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)))}


def mix(a, b, t):
    t = min(1.0, max(0.0, t))
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


class Canvas:
    """Two renderings of one picture: true colour for the 256-colour image and
    palette indices for the 16-colour one, plus the opaque pixels."""

    def __init__(self):
        self.rgb = {}
        self.vga = {}

    def paint(self, pixels, rgb, vga):
        """rgb and vga are values or functions of (x, y)."""
        for p in pixels:
            self.rgb[p] = rgb(*p) if callable(rgb) else rgb
            self.vga[p] = vga(*p) if callable(vga) else vga


def draw_disk(c):
    body = region([(2, 7), (22, 7), (26, 11), (26, 31), (2, 31)])
    top, bottom = (88, 128, 214), (22, 44, 118)
    c.paint(body, lambda x, y: mix(top, bottom, ((x - 2) + (y - 7)) / 46.0), NAVY)
    # A light rim on the upper and left inner edges gives the body some depth.
    inner = body - edge(body)
    rim = {(x, y) for (x, y) in inner if (x - 1, y) not in inner or (x, y - 1) not in inner}
    c.paint(rim, (140, 172, 236), BLUE)

    shutter = rect(8, 7, 20, 16)
    c.paint(shutter, lambda x, y: mix((236, 238, 242), (150, 156, 168), (x - 8) / 11.0),
            lambda x, y: GREY if x >= 18 else SILVER)
    c.paint(rect(15, 9, 18, 14), (52, 56, 66), BLACK)
    c.paint(edge(shutter), (70, 76, 90), BLACK)

    label = rect(6, 19, 23, 30)
    c.paint(label, lambda x, y: mix((255, 255, 250), (222, 226, 232), (y - 19) / 10.0), WHITE)
    for y in (22, 25):
        c.paint(rect(8, y, 21, y + 1), (132, 164, 214), BLUE)
    c.paint(rect(8, 28, 15, 29), (132, 164, 214), BLUE)
    # Last, so that the shutter and the label sit inside the outline.
    c.paint(edge(body), (14, 22, 60), BLACK)


def draw_arrow(c, down, light, dark, line, vga_fill, vga_shade, vga_line):
    if down:
        shaft = rect(21, 0, 28, 10)
        head = region([(16, 9), (33, 9), (24.5, 18.5)])
    else:
        shaft = rect(21, 8, 28, 18)
        head = region([(16, 9.5), (33, 9.5), (24.5, 0)])
    arrow = shaft | head
    c.paint(arrow, lambda x, y: mix(light, dark, y / 18.0),
            lambda x, y: vga_shade if x >= 25 else vga_fill)
    c.paint(edge(arrow), line, vga_line)


def picture(alt):
    c = Canvas()
    draw_disk(c)
    if alt:
        draw_arrow(c, False, (255, 206, 96), (222, 98, 16), (112, 44, 0), YELLOW, RED, MAROON)
    else:
        draw_arrow(c, True, (136, 228, 100), (32, 142, 44), (8, 70, 20), LIME, GREEN, GREEN)
    return c


def dib(pixels, opaque, bits, palette):
    """A BITMAPINFOHEADER, the palette, the colour bits and the AND mask of a
    32 x 32 icon image; the header's height counts both bitmaps."""
    colours = 1 << bits
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    pal += b"\0" * (4 * colours - len(pal))
    stride = (SIZE * bits + 31) // 32 * 4
    mask_stride = (SIZE + 31) // 32 * 4
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(SIZE)):  # bottom-up rows
        row = 0
        for x in range(SIZE):
            row = (row << bits) | pixels[y][x]
        xor += row.to_bytes(SIZE * bits // 8, "big").ljust(stride, b"\0")
        m = 0
        for x in range(SIZE):
            m = (m << 1) | (0 if (x, y) in opaque else 1)
        mask += m.to_bytes(SIZE // 8, "big").ljust(mask_stride, b"\0")
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, bits, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    return header + pal + bytes(xor) + bytes(mask)


def image_256(c):
    # Index 0 stays black: transparent pixels are black under a set mask bit.
    palette = [(0, 0, 0)]
    for p in sorted(c.rgb):
        if c.rgb[p] not in palette:
            palette.append(c.rgb[p])
    if len(palette) > 256:
        sys.exit("make_icons: %d colours do not fit a 256-colour image" % len(palette))
    index = {rgb: i for i, rgb in enumerate(palette)}
    pixels = [[index[c.rgb[(x, y)]] if (x, y) in c.rgb else 0 for x in range(SIZE)]
              for y in range(SIZE)]
    return dib(pixels, c.rgb.keys(), 8, palette)


def image_16(c):
    pixels = [[c.vga.get((x, y), BLACK) for x in range(SIZE)] for y in range(SIZE)]
    return dib(pixels, c.vga.keys(), 4, VGA)


def ico(images):
    """images: (colour count byte, bits, dib) in directory order."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for count, bits, body in images:
        out += struct.pack("<BBBBHHII", SIZE, SIZE, count, 0, 1, bits, len(body), offset + len(data))
        data += body
    return out + data


def main():
    args = sys.argv[1:]
    check = args[:1] == ["--check"]
    if check:
        args = args[1:]
    out = args[0] if args else "."
    stale = []
    for name, alt in (("KBackup.ico", False), ("KBackupAlt.ico", True)):
        c = picture(alt)
        data = ico([(0, 8, image_256(c)), (16, 4, image_16(c))])
        path = os.path.join(out, name)
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        stale.append(path)
            except OSError:
                stale.append(path)
            continue
        with open(path, "wb") as f:
            f.write(data)
    for path in stale:
        print("%s differs from its drawing: run tools/make_icons.py %s" % (path, out))
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
