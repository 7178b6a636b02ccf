#!/usr/bin/env python3
"""Draws the patch program's picture (320 x 224, 24 bits per pixel) and its 32 x 32 icon.

Writes form1_picture.bmp and main_icon.ico next to this script. Plain Python, no packages.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
MARKERS = (bytes([0, 0, 0, 0]) + b"PATCH", bytes([0, 0, 0, 0]) + b"IPS32")

# A 5 x 7 pixel font for the few letters the picture needs.
GLYPHS = {
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    " ": ["00000"] * 7,
}


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[(0, 0, 0)] * width for _ in range(height)]

    def put(self, x, y, colour, alpha=1.0):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = mix(self.pixels[y][x], colour, alpha)

    def text(self, x, y, words, scale, colour, shadow):
        for dx, dy, ink in ((2, 2, shadow), (0, 0, colour)):
            cx = x + dx
            for ch in words:
                for row, bits in enumerate(GLYPHS[ch]):
                    for col, bit in enumerate(bits):
                        if bit == "1":
                            for sy in range(scale):
                                for sx in range(scale):
                                    self.put(cx + col * scale + sx, y + dy + row * scale + sy, ink)
                cx += 6 * scale


def quill(canvas, cx, cy, length, width, angle, ink_vane, ink_shaft):
    """A feather: a curved shaft with a vane that narrows toward both ends."""
    ca, sa = math.cos(angle), math.sin(angle)
    steps = length * 3
    for i in range(steps):
        t = i / steps
        bend = math.sin(t * math.pi) * length * 0.08
        along = t * length
        half = width * math.sin(min(1.0, t * 1.15) * math.pi) ** 0.7 if t > 0.12 else 0
        for k in range(-int(half) - 1, int(half) + 2):
            edge = 1.0 - abs(k) / (half + 1.5)
            if edge <= 0:
                continue
            px = cx + ca * along - sa * (k + bend)
            py = cy + sa * along + ca * (k + bend)
            stripe = 0.82 + 0.18 * math.sin((along + abs(k) * 1.7) * 0.9)
            colour = tuple(min(255, int(c * stripe)) for c in ink_vane)
            canvas.put(int(px), int(py), colour, min(1.0, edge * 1.6))
        canvas.put(int(cx + ca * along - sa * bend), int(cy + sa * along + ca * bend), ink_shaft)


def picture():
    width, height = 320, 224
    canvas = Canvas(width, height)
    top, bottom = (18, 24, 64), (92, 40, 96)
    for y in range(height):
        row = mix(top, bottom, y / (height - 1))
        for x in range(width):
            glow = max(0.0, 1.0 - math.hypot(x - 230, y - 70) / 150)
            canvas.pixels[y][x] = mix(row, (214, 150, 80), glow * 0.45)
    seed = 12345
    for _ in range(90):  # stars from a fixed sequence, so the picture never changes
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        x, y = seed % width, (seed // width) % (height - 60)
        canvas.put(x, y, (255, 250, 225), 0.5 + (seed % 50) / 100)
    for x in range(width):  # hills
        ridge = int(180 + 14 * math.sin(x / 37.0) + 8 * math.sin(x / 13.0 + 1))
        for y in range(ridge, height):
            canvas.pixels[y][x] = mix((24, 18, 40), (10, 8, 20), (y - ridge) / max(1, height - ridge))
    quill(canvas, 70, 190, 170, 15, -1.05, (236, 232, 220), (120, 90, 60))
    canvas.text(120, 150, "QUILLET", 4, (250, 222, 150), (30, 16, 40))
    canvas.text(172, 188, "PATCHER", 2, (210, 200, 230), (30, 16, 40))
    return canvas


def bmp_bytes(canvas):
    row_bytes = (canvas.width * 3 + 3) & ~3
    body = bytearray()
    for y in range(canvas.height - 1, -1, -1):  # bottom-up rows, blue green red
        row = bytearray()
        for r, g, b in canvas.pixels[y]:
            row += bytes((b, g, r))
        body += row + bytes(row_bytes - len(row))
    header = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    offset = 14 + len(header)
    return b"BM" + struct.pack("<IHHI", offset + len(body), 0, 0, offset) + header + bytes(body)


def icon():
    size = 32
    canvas = Canvas(size, size)
    alpha = [[0.0] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            d = math.hypot(x - 15.5, y - 15.5)
            if d < 15.5:
                canvas.pixels[y][x] = mix((40, 44, 110), (120, 50, 120), y / 31)
                alpha[y][x] = min(1.0, 15.5 - d)
    shape = Canvas(size, size)
    quill(shape, 6, 27, 27, 5, -0.95, (245, 240, 225), (150, 110, 70))
    for y in range(size):
        for x in range(size):
            if shape.pixels[y][x] != (0, 0, 0):
                canvas.pixels[y][x] = shape.pixels[y][x]
                alpha[y][x] = max(alpha[y][x], 1.0)
    xor = bytearray()
    for y in range(size - 1, -1, -1):
        for x in range(size):
            r, g, b = canvas.pixels[y][x]
            xor += bytes((b, g, r, int(round(alpha[y][x] * 255))))
    mask_row = 4  # 32 pixels, one bit each, rows padded to four bytes
    mask = bytearray()
    for y in range(size - 1, -1, -1):
        bits = 0
        for x in range(size):
            if alpha[y][x] == 0:
                bits |= 1 << (31 - x)
        mask += struct.pack(">I", bits)
    assert len(mask) == size * mask_row
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 22)
    return directory + image


def write(name, data):
    assert not any(marker in data for marker in MARKERS), name + " would hold a patch marker"
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(data)


if __name__ == "__main__":
    write("form1_picture.bmp", bmp_bytes(picture()))
    write("main_icon.ico", icon())
