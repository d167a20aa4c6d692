#!/usr/bin/env python3
"""Draws the pixel-art toolbar icons of the two retro chrome styles.

Every icon is drawn once on a 16 x 16 grid from a few shapes. "Retro31-<name>.png" is that grid at
16 x 16 in the sixteen plain colours of early desktop screens; "Retro95-<name>.png" is the same
drawing in softer colours, pixel-doubled to 32 x 32. The PNG files are committed; run this script
(plain Python 3, no packages) from any folder to draw them again. An optional argument names a file
that receives a preview sheet of all icons.
"""

import math
import os
import struct
import sys
import zlib

SIZE = 16

# Colour letters: (Retro 95 colour, Retro 3.1 colour).
COLOURS = {
    "k": ((0, 0, 0), (0, 0, 0)),
    "w": ((255, 255, 255), (255, 255, 255)),
    "g": ((198, 198, 198), (192, 192, 192)),
    "d": ((128, 128, 128), (128, 128, 128)),
    "y": ((255, 226, 120), (255, 255, 0)),
    "Y": ((206, 160, 48), (128, 128, 0)),
    "b": ((48, 104, 232), (0, 0, 255)),
    "n": ((0, 0, 128), (0, 0, 128)),
    "t": ((0, 128, 128), (0, 128, 128)),
    "c": ((128, 220, 240), (0, 255, 255)),
    "r": ((224, 48, 40), (255, 0, 0)),
    "m": ((128, 0, 0), (128, 0, 0)),
    "G": ((24, 150, 64), (0, 128, 0)),
    "l": ((120, 230, 110), (0, 255, 0)),
    "p": ((150, 70, 180), (128, 0, 128)),
    "o": ((244, 148, 40), (128, 128, 0)),
    "s": ((236, 196, 150), (192, 192, 192)),
}

# A 3 x 5 pixel font for the few letters the icons show.
GLYPHS = {
    "?": ["###", "..#", ".##", "...", ".#."],
    "i": [".#.", "...", "##.", ".#.", "###"],
    "0": ["###", "#.#", "#.#", "#.#", "###"],
    "1": [".#.", "##.", ".#.", ".#.", "###"],
    "F": ["###", "#..", "##.", "#..", "#.."],
    "A": [".#.", "#.#", "###", "#.#", "#.#"],
    ">": ["#..", ".#.", "..#", ".#.", "#.."],
    "_": ["...", "...", "...", "...", "###"],
}


class Canvas:
    def __init__(self):
        self.pixels = [[None] * SIZE for _ in range(SIZE)]

    def px(self, x, y, c):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.pixels[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.px(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.px(x, y0, c)
            self.px(x, y1, c)
        for y in range(y0, y1 + 1):
            self.px(x0, y, c)
            self.px(x1, y, c)

    def box(self, x0, y0, x1, y1, fill, outline="k"):
        self.rect(x0, y0, x1, y1, fill)
        self.frame(x0, y0, x1, y1, outline)

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.px(x0, y0, c)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def disc(self, cx, cy, r, fill, outline="k"):
        for y in range(SIZE):
            for x in range(SIZE):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if d <= r - 1:
                    self.px(x, y, fill)
                elif d <= r:
                    self.px(x, y, outline)

    def ring(self, cx, cy, r0, r1, c, start=0, end=360):
        for y in range(SIZE):
            for x in range(SIZE):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                a = math.degrees(math.atan2(cy - (y + 0.5), x + 0.5 - cx)) % 360
                if r0 <= d <= r1 and start <= a <= end:
                    self.px(x, y, c)

    def glyph(self, x0, y0, ch, c):
        for dy, row in enumerate(GLYPHS[ch]):
            for dx, mark in enumerate(row):
                if mark == "#":
                    self.px(x0 + dx, y0 + dy, c)

    def stamp(self, x0, y0, rows):
        for dy, row in enumerate(rows):
            for dx, mark in enumerate(row):
                if mark != ".":
                    self.px(x0 + dx, y0 + dy, mark)


# ---- shapes ---------------------------------------------------------------------------------------

def document(cv, x0, y0, x1, y1, lines=True):
    cv.box(x0, y0, x1, y1, "w")
    # the folded corner
    cv.rect(x1 - 2, y0, x1, y0 + 2, None)
    cv.line(x1 - 3, y0, x1, y0 + 3, "k")
    cv.px(x1 - 3, y0 + 1, "k")
    cv.px(x1 - 3, y0 + 2, "k")
    cv.px(x1 - 3, y0 + 3, "k")
    cv.px(x1 - 2, y0 + 3, "k")
    cv.px(x1 - 2, y0 + 2, "g")
    cv.px(x1 - 1, y0 + 3, "k")
    cv.px(x1, y0 + 3, "k")
    if lines:
        for y in range(y0 + 5, y1 - 1, 2):
            cv.line(x0 + 2, y, x1 - 2, y, "d")


def folder(cv, x0, y0, x1, y1, open_=False):
    cv.box(x0, y0, x0 + 5, y0 + 2, "Y")  # the tab
    cv.box(x0, y0 + 2, x1, y1, "Y" if open_ else "y")
    cv.line(x0 + 1, y1 - 1, x1 - 1, y1 - 1, "Y")
    if open_:
        # a sheet standing in the folder and the front leaf tilted open over it
        cv.box(x0 + 2, y0 + 1, x1 - 3, y1 - 2, "w")
        top = y0 + 6
        for y in range(top, y1 + 1):
            shift = (y1 - y) // 2
            cv.line(x0 + 1 + shift, y, x1 + shift - (y1 - top) // 2, y, "y")
        cv.line(x0 + 1 + (y1 - top) // 2, top, x1, top, "k")
        cv.line(x0 + 1 + (y1 - top) // 2, top, x0 + 1, y1, "k")
        cv.line(x1, top, x1 - (y1 - top) // 2, y1, "k")
        cv.line(x0, y1, x1 - (y1 - top) // 2, y1, "k")


def arrow_right(cv, x0, y0, fill, outline="k"):
    """An arrow 9 wide and 9 high pointing right, top-left at (x0, y0)."""
    rows = [
        "....#....",
        "....##...",
        "#####f#..",
        "#ffffff#.",
        "#fffffff#",
        "#ffffff#.",
        "#####f#..",
        "....##...",
        "....#....",
    ]
    for dy, row in enumerate(rows):
        for dx, mark in enumerate(row):
            if mark == "#":
                cv.px(x0 + dx, y0 + dy, outline)
            elif mark == "f":
                cv.px(x0 + dx, y0 + dy, fill)


def arrow_left(cv, x0, y0, fill, outline="k"):
    tmp = Canvas()
    arrow_right(tmp, 0, 0, fill, outline)
    for y in range(9):
        for x in range(9):
            if tmp.pixels[y][x]:
                cv.px(x0 + 8 - x, y0 + y, tmp.pixels[y][x])


def arrow_up(cv, x0, y0, fill, outline="k"):
    tmp = Canvas()
    arrow_right(tmp, 0, 0, fill, outline)
    for y in range(9):
        for x in range(9):
            if tmp.pixels[y][x]:
                cv.px(x0 + y, y0 + 8 - x, tmp.pixels[y][x])


def plus(cv, cx, cy, c, outline="k"):
    cv.rect(cx - 1, cy - 3, cx + 1, cy + 3, outline)
    cv.rect(cx - 3, cy - 1, cx + 3, cy + 1, outline)
    cv.rect(cx, cy - 2, cx, cy + 2, c)
    cv.rect(cx - 2, cy, cx + 2, cy, c)


def window(cv, x0, y0, x1, y1, title="n", body="w"):
    cv.box(x0, y0, x1, y1, body)
    cv.rect(x0 + 1, y0 + 1, x1 - 1, y0 + 2, title)


def magnifier(cv, cx, cy, r, lens="c"):
    cv.disc(cx, cy, r, lens)
    cv.px(int(cx - r / 2), int(cy - r / 2), "w")
    x, y = int(cx + r * 0.7), int(cy + r * 0.7)
    for i in range(4):
        cv.rect(x + i, y + i, x + i + 1, y + i + 1, "k")


# ---- icons ------------------------------------------------------------------------------------------

def icon_help(cv):
    cv.disc(8, 8, 7.5, "b")
    cv.rect(6, 3, 9, 3, "w")
    cv.rect(5, 4, 6, 5, "w")
    cv.rect(9, 4, 10, 6, "w")
    cv.rect(8, 7, 9, 8, "w")
    cv.rect(7, 8, 8, 9, "w")
    cv.rect(7, 11, 8, 12, "w")


def icon_info(cv):
    cv.disc(8, 8, 7.5, "b")
    cv.rect(7, 3, 8, 4, "w")
    cv.rect(6, 6, 8, 6, "w")
    cv.rect(7, 7, 8, 11, "w")
    cv.rect(6, 12, 9, 12, "w")


def icon_edit(cv):
    document(cv, 1, 1, 11, 14)
    for i in range(8):
        x, y = 6 + i, 13 - i
        cv.px(x - 1, y, "k")
        cv.px(x, y, "o")
        cv.px(x + 1, y, "y")
        cv.px(x, y - 1, "k")
        cv.px(x + 1, y - 1, "k")
        cv.px(x + 2, y - 1, "k") if i == 7 else None
    cv.rect(13, 4, 14, 5, "r")
    cv.px(15, 4, "k")
    cv.px(14, 3, "k")
    cv.px(4, 14, "k")
    cv.px(5, 14, "k")
    cv.px(5, 13, "s")


def icon_view(cv):
    document(cv, 1, 0, 11, 13)
    magnifier(cv, 9, 9, 4)


def icon_search(cv):
    magnifier(cv, 6.5, 6.5, 5.5)


def icon_folder(cv):
    folder(cv, 1, 3, 14, 13)


def icon_newFolder(cv):
    folder(cv, 0, 5, 12, 14)
    plus(cv, 12, 3, "l")


def icon_open(cv):
    folder(cv, 0, 4, 13, 14, open_=True)


def icon_copy(cv):
    document(cv, 1, 0, 9, 10)
    document(cv, 6, 5, 14, 15)


def icon_duplicate(cv):
    document(cv, 1, 0, 9, 10)
    document(cv, 5, 4, 13, 14)
    plus(cv, 12, 12, "l")


def icon_move(cv):
    document(cv, 0, 0, 8, 11)
    arrow_right(cv, 7, 7, "G")


def icon_trash(cv):
    cv.rect(6, 1, 9, 1, "k")
    cv.box(2, 2, 13, 4, "g")
    cv.box(3, 4, 12, 15, "g")
    for x in (5, 8, 10):
        cv.line(x, 6, x, 13, "d")
    cv.line(4, 5, 4, 14, "w")


def icon_quit(cv):
    cv.box(2, 1, 10, 15, "d")
    cv.box(3, 2, 9, 15, "t")
    cv.px(8, 9, "y")
    arrow_right(cv, 7, 4, "r")


def icon_panels(cv):
    window(cv, 0, 1, 7, 14)
    window(cv, 8, 1, 15, 14)
    for y in (5, 7, 9, 11):
        cv.line(2, y, 5, y, "d")
        cv.line(10, y, 13, y, "d")
    cv.rect(1, 5, 6, 5, "c")


def icon_up(cv):
    cv.line(1, 14, 14, 14, "k")
    arrow_up(cv, 3, 2, "G")
    cv.rect(6, 11, 10, 13, "G")
    cv.frame(5, 10, 11, 14, "k")
    cv.rect(6, 10, 10, 13, "G")


def icon_drive(cv):
    cv.box(0, 5, 15, 12, "g")
    cv.line(1, 6, 14, 6, "w")
    cv.line(1, 11, 14, 11, "d")
    cv.rect(2, 9, 3, 9, "l")
    cv.line(6, 9, 13, 9, "d")
    cv.line(0, 13, 15, 13, "k")


def icon_home(cv):
    for i in range(7):
        cv.line(7 - i, 1 + i, 8 + i, 1 + i, "r")
        cv.px(7 - i, 1 + i, "k")
        cv.px(8 + i, 1 + i, "k")
    cv.box(3, 8, 12, 15, "s")
    cv.box(6, 10, 9, 15, "m")
    cv.px(8, 13, "y")
    cv.rect(11, 2, 12, 5, "d")


def icon_back(cv):
    arrow_left(cv, 3, 3, "b")


def icon_forward(cv):
    arrow_right(cv, 4, 3, "b")


def icon_refresh(cv):
    cv.ring(8, 8, 4.2, 6.8, "G", 30, 330)
    cv.ring(8, 8, 3.5, 4.2, "k", 30, 330)
    cv.ring(8, 8, 6.8, 7.5, "k", 30, 330)
    cv.stamp(10, 0, ["...k..", "..kGk.", ".kGGGk", "kkkkkk"])
    cv.rect(11, 4, 14, 7, None)
    cv.stamp(10, 3, ["kGGGGk", ".kGGk.", "..kk.."])


def icon_sync(cv):
    cv.rect(1, 3, 10, 5, "G")
    cv.frame(0, 2, 10, 6, "k")
    cv.stamp(10, 0, ["k....", "kk...", "kGk..", "kGGk.", "kGGGk", "kGGk.", "kGk..", "kk...", "k...."])
    cv.rect(5, 10, 14, 12, "b")
    cv.frame(5, 9, 15, 13, "k")
    cv.stamp(1, 7, ["....k", "...kk", "..kbk", ".kbbk", "kbbbk", ".kbbk", "..kbk", "...kk", "....k"])


def icon_check(cv):
    pts = [(2, 8), (3, 9), (4, 10), (5, 11), (6, 12), (7, 11), (8, 10), (9, 9), (10, 8), (11, 7), (12, 6), (13, 5),
           (14, 4)]
    for x, y in pts:
        cv.rect(x, y - 1, x, y + 1, "G")
        cv.px(x, y - 2, "k")
        cv.px(x, y + 2, "k")
    cv.px(1, 7, "k")
    cv.px(1, 8, "k")
    cv.px(15, 3, "k")
    cv.px(15, 4, "k")


def icon_minus(cv):
    cv.box(2, 6, 13, 9, "r")


def icon_plus(cv):
    cv.box(6, 2, 9, 13, "l")
    cv.box(2, 6, 13, 9, "l")
    cv.rect(7, 3, 8, 12, "l")


def icon_grid(cv):
    for gx in (0, 8):
        for gy in (0, 8):
            cv.box(gx + 1, gy + 1, gx + 6, gy + 6, "c")
            cv.rect(gx + 2, gy + 4, gx + 5, gy + 5, "G")
            cv.px(gx + 4, gy + 2, "y")


def icon_sidebar(cv):
    window(cv, 0, 1, 15, 14)
    cv.rect(1, 3, 5, 13, "g")
    cv.line(6, 3, 6, 13, "k")
    for y in (5, 7, 9):
        cv.line(2, y, 4, y, "d")


def icon_terminal(cv):
    cv.box(0, 1, 15, 14, "k", "d")
    cv.glyph(2, 4, ">", "l")
    cv.glyph(6, 5, "_", "l")


def icon_close(cv):
    for i in range(10):
        for d in (-1, 0, 1):
            cv.px(3 + i + d, 3 + i, "r")
            cv.px(12 - i + d, 3 + i, "r")
    cv.frame(0, 0, 15, 15, "d")


def icon_star(cv):
    pts = []
    for k in range(10):
        r = 7.5 if k % 2 == 0 else 3.2
        a = math.radians(-90 + k * 36)
        pts.append((8 + r * math.cos(a), 8.5 + r * math.sin(a)))

    def inside(x, y):
        n, c = len(pts), False
        for i in range(n):
            (x1, y1), (x2, y2) = pts[i], pts[(i + 1) % n]
            if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
                c = not c
        return c

    for y in range(SIZE):
        for x in range(SIZE):
            if inside(x + 0.5, y + 0.5):
                cv.px(x, y, "y")
    for y in range(SIZE):
        for x in range(SIZE):
            if cv.pixels[y][x] == "y" and any(
                    not (0 <= x + dx < SIZE and 0 <= y + dy < SIZE) or cv.pixels[y + dy][x + dx] is None
                    for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
                cv.px(x, y, "k")


def icon_hex(cv):
    document(cv, 1, 0, 14, 15, lines=False)
    cv.glyph(3, 4, "0", "n")
    cv.glyph(7, 4, "F", "n")
    cv.glyph(3, 10, "1", "m")
    cv.glyph(7, 10, "A", "m")


def icon_archive(cv):
    cv.box(1, 4, 14, 14, "s")
    cv.box(0, 2, 15, 5, "o")
    cv.rect(7, 2, 8, 14, "n")
    cv.line(2, 13, 13, 13, "Y")


def icon_unpack(cv):
    cv.box(1, 9, 14, 15, "s")
    cv.box(0, 7, 15, 10, "o")
    arrow_up(cv, 3, 0, "G")


def icon_network(cv):
    cv.disc(8, 8, 7.5, "c")
    cv.ring(8, 8, 2.6, 3.6, "b")
    cv.line(1, 8, 14, 8, "b")
    cv.line(8, 1, 8, 14, "b")
    cv.rect(4, 4, 6, 6, "G")
    cv.rect(10, 10, 12, 11, "G")


def icon_disconnect(cv):
    icon_network(cv)
    for i in range(8):
        cv.rect(7 + i, 7 + i, 8 + i, 7 + i, "r")
        cv.rect(14 - i, 7 + i, 15 - i, 7 + i, "r")


def icon_settings(cv):
    for k in range(8):
        a = math.radians(k * 45 + 22.5)
        x, y = 8 + 6.2 * math.cos(a), 8 + 6.2 * math.sin(a)
        cv.rect(int(math.floor(x - 1)), int(math.floor(y - 1)), int(math.floor(x + 0.9)), int(math.floor(y + 0.9)), "k")
    cv.disc(8, 8, 5.8, "g", "k")
    cv.ring(8, 8, 4.0, 4.8, "d")
    cv.disc(8, 8, 2.6, "w", "k")


def icon_list(cv):
    for y in (2, 6, 10):
        cv.box(1, y, 3, y + 2, "b")
        cv.rect(5, y + 1, 14, y + 1, "k")
    cv.box(1, 14, 3, 15, "b")
    cv.rect(5, 14, 11, 14, "k")


ICONS = {
    "help": icon_help, "edit": icon_edit, "view": icon_view, "newFolder": icon_newFolder,
    "copy": icon_copy, "duplicate": icon_duplicate, "move": icon_move, "trash": icon_trash,
    "quit": icon_quit, "panels": icon_panels, "open": icon_open, "up": icon_up, "drive": icon_drive,
    "home": icon_home, "back": icon_back, "forward": icon_forward, "refresh": icon_refresh,
    "sync": icon_sync, "check": icon_check, "minus": icon_minus, "plus": icon_plus, "grid": icon_grid,
    "sidebar": icon_sidebar, "terminal": icon_terminal, "search": icon_search, "close": icon_close,
    "star": icon_star, "folder": icon_folder, "hex": icon_hex, "info": icon_info,
    "archive": icon_archive, "unpack": icon_unpack, "network": icon_network,
    "disconnect": icon_disconnect, "settings": icon_settings, "list": icon_list,
}


# ---- PNG output -------------------------------------------------------------------------------------

def png(width, height, rgba_rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def render(cv, which, scale):
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            c = cv.pixels[y][x]
            rgba = (0, 0, 0, 0) if c is None else COLOURS[c][which] + (255,)
            row.extend(rgba * scale)
        for _ in range(scale):
            rows.append(row)
    return rows


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    drawn = {}
    for name, draw in ICONS.items():
        cv = Canvas()
        draw(cv)
        drawn[name] = cv
        with open(os.path.join(here, "Retro95-%s.png" % name), "wb") as f:
            f.write(png(SIZE * 2, SIZE * 2, render(cv, 0, 2)))
        with open(os.path.join(here, "Retro31-%s.png" % name), "wb") as f:
            f.write(png(SIZE, SIZE, render(cv, 1, 1)))
    if len(sys.argv) > 1:
        # Preview: every icon in both styles, magnified, on the retro grey.
        scale, cell, per_row = 4, 16 * 4 + 8, 9
        names = list(drawn)
        sheet_w = per_row * cell * 2
        sheet_h = math.ceil(len(names) / per_row) * cell
        sheet = [[192, 192, 192, 255] * sheet_w for _ in range(sheet_h)]
        for i, name in enumerate(names):
            for which in (0, 1):
                ox = (i % per_row) * cell * 2 + which * cell + 4
                oy = (i // per_row) * cell + 4
                for y in range(SIZE):
                    for x in range(SIZE):
                        c = drawn[name].pixels[y][x]
                        if c is None:
                            continue
                        rgb = COLOURS[c][which]
                        for sy in range(scale):
                            for sx in range(scale):
                                px = (ox + x * scale + sx) * 4
                                sheet[oy + y * scale + sy][px:px + 4] = list(rgb) + [255]
        with open(sys.argv[1], "wb") as f:
            f.write(png(sheet_w, sheet_h, sheet))


if __name__ == "__main__":
    main()
