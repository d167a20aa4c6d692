#!/usr/bin/env python3
"""Draws the program's own symbol icons, used where the desktop's icon theme has no fitting image.

Every icon is named after the symbol it stands for ("doc.on.doc", "trash") and drawn on a 24 x 24
grid from a few shapes, each a signed distance function, so the edges come out smoothly antialiased
at any size. The icons are black on transparent: the program tints them (they are masks, like the
template symbols they stand for). Each is written at 24 x 24 ("24/<name>.png") and 48 x 48
("48/<name>.png"). The PNG files are committed; run this script (plain Python 3, no packages) from
any folder to draw them again. An optional argument names a file that receives a preview sheet.
"""

import math
import os
import struct
import sys
import zlib

GRID = 24.0
W = 1.8  # the usual stroke width, in grid units

# ---- distance functions: each takes a point and gives the signed distance to a shape (negative inside)


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def stroke(dist, width=W):
    """A line of `width` along the points where `dist` (an unsigned distance) is zero."""
    return lambda x, y: dist(x, y) - width / 2


def outline(sdf, width=W):
    """The border of a filled shape, `width` wide, centred on its edge."""
    return lambda x, y: abs(sdf(x, y)) - width / 2


def path(*points, closed=False):
    pts = list(points) + ([points[0]] if closed else [])

    def dist(x, y):
        return min(seg_dist(x, y, *pts[i], *pts[i + 1]) for i in range(len(pts) - 1))

    return dist


def line(x0, y0, x1, y1, width=W):
    return stroke(path((x0, y0), (x1, y1)), width)


def lines(*points, width=W, closed=False):
    return stroke(path(*points, closed=closed), width)


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, width=W):
    return outline(circle(cx, cy, r), width)


def arc_points(cx, cy, r, start, end, steps=None):
    """Points on an arc; angles in degrees, 0 pointing right and growing clockwise (y points down)."""
    steps = steps or max(8, int(abs(end - start) / 6))
    return [(cx + r * math.cos(math.radians(start + (end - start) * i / steps)),
             cy + r * math.sin(math.radians(start + (end - start) * i / steps))) for i in range(steps + 1)]


def arc(cx, cy, r, start, end, width=W):
    return stroke(path(*arc_points(cx, cy, r, start, end)), width)


def ellipse(cx, cy, rx, ry, width=W):
    pts = [(cx + rx * math.cos(2 * math.pi * i / 64), cy + ry * math.sin(2 * math.pi * i / 64)) for i in range(64)]
    return stroke(path(*pts, closed=True), width)


def rrect(x0, y0, x1, y1, r=0.0):
    """A filled rectangle with rounded corners."""
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r

    return sdf


def box(x0, y0, x1, y1, r=0.0, width=W):
    return outline(rrect(x0, y0, x1, y1, r), width)


def polygon(*points):
    """A filled polygon (even-odd)."""
    pts = list(points)

    def sdf(x, y):
        d = min(seg_dist(x, y, *pts[i], *pts[(i + 1) % len(pts)]) for i in range(len(pts)))
        inside = False
        j = len(pts) - 1
        for i in range(len(pts)):
            xi, yi = pts[i]
            xj, yj = pts[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return -d if inside else d

    return sdf


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def minus(shape, *holes):
    return lambda x, y: max([shape(x, y)] + [-h(x, y) for h in holes])


def grow(shape, by):
    return lambda x, y: shape(x, y) - by


def intersect(*shapes):
    return lambda x, y: max(s(x, y) for s in shapes)


def moved(shape, dx, dy):
    return lambda x, y: shape(x - dx, y - dy)


def scaled(shape, s, cx=12.0, cy=12.0):
    return lambda x, y: shape(cx + (x - cx) / s, cy + (y - cy) / s) * s


def mirrored(shape):
    return lambda x, y: shape(GRID - x, y)


def arrow_head(tipx, tipy, dx, dy, size=4.0, width=W):
    """The two strokes of an arrowhead at a tip, for an arrow travelling in direction (dx, dy)."""
    n = math.hypot(dx, dy)
    dx, dy = dx / n, dy / n
    strokes = []
    for turn in (-40, 40):
        a = math.radians(turn)
        bx = -(dx * math.cos(a) - dy * math.sin(a))
        by = -(dx * math.sin(a) + dy * math.cos(a))
        strokes.append(line(tipx, tipy, tipx + bx * size, tipy + by * size, width))
    return union(*strokes)


def arrow(x0, y0, x1, y1, size=4.0, width=W):
    return union(line(x0, y0, x1, y1, width), arrow_head(x1, y1, x1 - x0, y1 - y0, size, width))


def circular_arrow(cx, cy, r, start, end, size=3.6, width=W):
    """An arc with an arrowhead at its end, travelling from `start` to `end`."""
    a = math.radians(end)
    sign = 1 if end > start else -1
    tip = (cx + r * math.cos(a), cy + r * math.sin(a))
    head = arrow_head(tip[0], tip[1], -math.sin(a) * sign, math.cos(a) * sign, size, width)
    return union(arc(cx, cy, r, start, end, width), head)


# ---- shapes used by several icons ---------------------------------------------------------------------


def doc_shape(x0, y0, x1, y1, fold=4.5):
    return polygon((x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1))


def doc(x0, y0, x1, y1, fold=4.5, text=False):
    parts = [lines((x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1), closed=True),
             lines((x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold))]
    if text:
        y = y0 + fold + 3.5
        while y < y1 - 2.5:
            parts.append(line(x0 + 3, y, x1 - 3, y, 1.5))
            y += 3.5
    return union(*parts)


def folder_shape(x0, y0, x1, y1):
    return polygon((x0, y0), (x0 + 6.5, y0), (x0 + 8.5, y0 + 2.5), (x1, y0 + 2.5), (x1, y1), (x0, y1))


def folder(x0, y0, x1, y1):
    return union(outline(folder_shape(x0, y0, x1, y1)), line(x0, y0 + 5, x1, y0 + 5, 1.5))


def plus_sign(cx, cy, arm, width=W):
    return union(line(cx - arm, cy, cx + arm, cy, width), line(cx, cy - arm, cx, cy + arm, width))


def x_sign(cx, cy, arm, width=W):
    return union(line(cx - arm, cy - arm, cx + arm, cy + arm, width),
                 line(cx + arm, cy - arm, cx - arm, cy + arm, width))


def with_badge(shape, badge, cx, cy, r):
    """A shape with a round hole for a badge drawn in it."""
    return union(minus(shape, circle(cx, cy, r + 1.2)), badge)


def pencil(tipx, tipy, endx, endy, half=2.4):
    dx, dy = endx - tipx, endy - tipy
    n = math.hypot(dx, dy)
    dx, dy = dx / n, dy / n
    nx, ny = -dy, dx
    sx, sy = tipx + dx * 5, tipy + dy * 5  # where the cone of the tip meets the body
    body = [(tipx, tipy), (sx + nx * half, sy + ny * half), (endx + nx * half, endy + ny * half),
            (endx - nx * half, endy - ny * half), (sx - nx * half, sy - ny * half)]
    band = (endx - dx * 3.5, endy - dy * 3.5)
    shape = polygon(*body)
    return shape, union(lines(*body, closed=True, width=1.6),
                        line(band[0] + nx * half, band[1] + ny * half, band[0] - nx * half, band[1] - ny * half, 1.6),
                        line(sx + nx * half, sy + ny * half, sx - nx * half, sy - ny * half, 1.4))


def eye(cx=12.0, cy=12.0, half=10.0, bulge=6.5):
    r = (half * half + bulge * bulge) / (2 * bulge)
    spread = math.degrees(math.asin(half / r))
    upper = arc(cx, cy - bulge + r, r, 270 - spread, 270 + spread)
    lower = arc(cx, cy + bulge - r, r, 90 - spread, 90 + spread)
    return union(upper, lower, ring(cx, cy, 3.3), circle(cx, cy, 1.4))


def trash_shape(x_shift=0.0):
    return union(line(3, 6, 21, 6), lines((9, 6), (9.5, 3.2), (14.5, 3.2), (15, 6)),
                 lines((5.2, 6.5), (6.6, 21), (17.4, 21), (18.8, 6.5)),
                 line(10, 10, 10.3, 17.5, 1.5), line(14, 10, 13.7, 17.5, 1.5))


def gear():
    teeth = []
    for k in range(8):
        a = math.radians(k * 45)
        ca, sa = math.cos(a), math.sin(a)
        pts = []
        for (u, v) in ((5.5, -1.8), (9.8, -1.8), (9.8, 1.8), (5.5, 1.8)):
            pts.append((12 + u * ca - v * sa, 12 + u * sa + v * ca))
        teeth.append(polygon(*pts))
    body = union(circle(12, 12, 7.2), *teeth)
    return union(outline(body, 1.7), ring(12, 12, 3.0, 1.7))


# ---- the icons ----------------------------------------------------------------------------------------


def command():
    square = box(8, 8, 16, 16, 0)
    loops = union(*(ring(cx, cy, 3.2, W) for cx, cy in ((8, 8), (16, 8), (8, 16), (16, 16))))
    return union(square, minus(loops, rrect(8.9, 8.9, 15.1, 15.1)))


def cloud():
    return union(circle(8, 14.5, 4.6), circle(13.2, 10.8, 5.6), circle(17.8, 14.8, 4.0), rrect(4, 13, 21.6, 19.2, 3.4))


def seal():
    pts = []
    for k in range(48):
        a = 2 * math.pi * k / 48
        r = 9.0 + 0.9 * math.cos(12 * a)
        pts.append((12 + r * math.cos(a), 12 + r * math.sin(a)))
    return stroke(path(*pts, closed=True), 1.7)


def star(cx=12.0, cy=12.6, outer=9.8, inner=4.2):
    pts = []
    for k in range(10):
        a = math.radians(-90 + k * 36)
        r = outer if k % 2 == 0 else inner
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return lines(*pts, closed=True, width=1.7)


def globe():
    chord = math.sqrt(81 - 16)
    return union(ring(12, 12, 9), ellipse(12, 12, 4.2, 9, 1.5), line(3, 12, 21, 12, 1.5),
                 line(12 - chord, 8, 12 + chord, 8, 1.5), line(12 - chord, 16, 12 + chord, 16, 1.5))


def sidebar_left():
    return union(box(2, 4, 22, 20, 2.5), line(8.5, 4, 8.5, 20), line(4.6, 8, 6.4, 8, 1.4),
                 line(4.6, 11, 6.4, 11, 1.4), line(4.6, 14, 6.4, 14, 1.4))


def pencil_icon():
    _, drawn = pencil(4, 20, 19.5, 4.5)
    return drawn


def pencil_line():
    _, drawn = pencil(5, 16.5, 19.5, 2.5, 2.2)
    return union(drawn, line(3, 21, 21, 21))


def square_and_pencil():
    shape, drawn = pencil(10.5, 13.5, 21.5, 2.5, 2.2)
    frame = lines((11, 5), (5.5, 5), (3.5, 7), (3.5, 19), (5.5, 21), (17.5, 21), (19.5, 19), (19.5, 13))
    return union(minus(frame, grow(shape, 1.6)), drawn)


def doc_badge_plus():
    return with_badge(doc(4.5, 2.5, 16.5, 20.5), plus_sign(17.5, 17.5, 3.3), 17.5, 17.5, 4.5)


def doc_on_doc(filled=False):
    front = doc_shape(3.5, 7.5, 15.5, 22)
    if filled:
        back = minus(doc_shape(8.5, 2, 20.5, 16.5), grow(front, 1.6))
        return union(back, front)
    back = minus(doc(8.5, 2, 20.5, 16.5), grow(front, 0.4))
    return union(back, doc(3.5, 7.5, 15.5, 22))


def doc_magnifier():
    glass = union(ring(15.5, 15.5, 3.8), line(18.3, 18.3, 21.2, 21.2, 2.3))
    page = minus(doc(3.5, 2, 16.5, 21, text=True), circle(15.5, 15.5, 5.8),
                 grow(line(18.3, 18.3, 21.2, 21.2, 2.3), 1.3))
    return union(page, glass)


def doc_below_ecg():
    ecg = lines((2, 20), (7, 20), (9, 16.5), (12, 23), (14.5, 18.5), (16, 20), (22, 20), width=1.7)
    return union(minus(doc(5, 1, 19, 15.5, text=True), grow(ecg, 1.2)), ecg)


def clipboard_arrow():
    board = union(box(3.5, 4.5, 16.5, 21.5, 2), box(7.5, 2.5, 12.5, 6.5, 1.2, 1.6))
    move = arrow(9.5, 14, 21.5, 14, 4.2)
    return union(minus(board, grow(move, 1.5)), move)


def folder_badge_plus():
    return with_badge(folder(2.5, 4, 21.5, 19.5), plus_sign(17.5, 17.5, 3.3), 17.5, 17.5, 4.5)


def trash_slash():
    slash = line(3, 3, 21, 21)
    return union(minus(trash_shape(), grow(slash, 1.5)), slash)


def clock_arrow():
    return union(circular_arrow(12.5, 12, 8.5, 200, 500, 3.4), line(12.5, 12, 12.5, 7.5, 1.7),
                 line(12.5, 12, 15.5, 14, 1.7))


def checkmark_seal():
    return union(seal(), lines((8, 12.2), (10.8, 15), (16, 9.2), width=1.8))


def shippingbox_arrow():
    crate = union(box(8.5, 6, 21.5, 20.5, 2), line(8.5, 10.5, 21.5, 10.5, 1.5), line(15, 6, 15, 10.5, 1.5))
    back = arrow(14, 15.5, 2, 15.5, 4.0)
    return union(minus(crate, grow(back, 1.5)), back)


def cloud_x():
    return union(outline(cloud(), 1.7), x_sign(13, 15.5, 2.2, 1.6))


def question_circle():
    end = (12 + 3.2 * math.cos(math.radians(40)), 9.6 + 3.2 * math.sin(math.radians(40)))
    hook = union(arc(12, 9.6, 3.2, 190, 400), lines(end, (12, 13.2), (12, 14.5)))
    return union(ring(12, 12, 9.2), hook, circle(12, 17.6, 1.2))


def info_circle():
    return union(ring(12, 12, 9.2), circle(12, 7.6, 1.3), line(12, 11, 12, 17.2, 2.0))


def number_square():
    return union(box(3, 3, 21, 21, 3.5), line(10.6, 7, 9.6, 17, 1.5), line(14.6, 7, 13.6, 17, 1.5),
                 line(7.4, 10, 16.8, 10, 1.5), line(7, 14, 16.4, 14, 1.5))


def terminal():
    return union(box(2, 4, 22, 20, 2.5), lines((6, 9), (9.5, 12), (6, 15)), line(11.5, 15.5, 17, 15.5))


def list_bullet(x0, y0, x1, ys, dot=1.4, width=W):
    return union(*(union(circle(x0, y, dot), line(x0 + 3.6, y, x1, y, width)) for y in ys))


def archivebox():
    return union(box(2, 4, 22, 9, 1.5), lines((4, 9.2), (4, 20.5), (20, 20.5), (20, 9.2)), line(9.5, 12.8, 14.5, 12.8))


def sync_arrows():
    return union(circular_arrow(12, 12, 7.8, 195, 335, 3.6), circular_arrow(12, 12, 7.8, 15, 155, 3.6))


def power():
    return union(arc(12, 13, 8, -55, 235), line(12, 2.8, 12, 11.5, 2.0))


def circle_left_half():
    return union(ring(12, 12, 9.2), intersect(circle(12, 12, 9.2), lambda x, y: x - 12))


def square_arrow_down():
    return union(lines((8.5, 9), (4.5, 9), (4.5, 21), (19.5, 21), (19.5, 9), (15.5, 9)), arrow(12, 2.5, 12, 15, 4.0))


def eye_square():
    return union(box(2, 2, 22, 22, 4), scaled(eye(), 0.68))


ICONS = {
    "archivebox": archivebox,
    "arrow.clockwise": lambda: circular_arrow(12, 12.5, 8, -60, 245, 3.8),
    "arrow.down": lambda: arrow(12, 3.5, 12, 20.5, 5),
    "arrow.left.arrow.right": lambda: union(arrow(3, 8, 21, 8, 4.2), arrow(21, 16, 3, 16, 4.2)),
    "arrow.right.circle": lambda: union(ring(12, 12, 9.2), arrow(6.8, 12, 17.2, 12, 4.2)),
    "arrow.right.doc.on.clipboard": clipboard_arrow,
    "arrow.triangle.2.circlepath": sync_arrows,
    "arrow.turn.left.up": lambda: union(lines((20, 19.5), (10, 19.5), (8, 17.5), (8, 4.5)), arrow_head(8, 4, 0, -1, 4.8)),
    "arrow.up": lambda: arrow(12, 20.5, 12, 3.5, 5),
    "character.cursor.ibeam": lambda: union(lines((2.5, 19.5), (7.5, 4.5), (12.5, 19.5)), line(4.4, 14.2, 10.6, 14.2),
                                            line(18, 4, 18, 20), line(15.5, 4, 20.5, 4, 1.6), line(15.5, 20, 20.5, 20, 1.6)),
    "checkmark.circle": lambda: union(ring(12, 12, 9.2), lines((7.5, 12.5), (10.6, 15.6), (16.5, 8.6))),
    "checkmark.seal": checkmark_seal,
    "chevron.down": lambda: lines((4, 8.5), (12, 16), (20, 8.5), width=2.6),
    "chevron.left": lambda: lines((15.5, 3.5), (7.5, 12), (15.5, 20.5), width=2.4),
    "chevron.right": lambda: lines((8.5, 3.5), (16.5, 12), (8.5, 20.5), width=2.4),
    "circle": lambda: ring(12, 12, 9.2),
    "circle.lefthalf.filled": circle_left_half,
    "clock.arrow.circlepath": clock_arrow,
    "command": command,
    "doc": lambda: doc(5, 2.5, 19, 21.5),
    "doc.badge.plus": doc_badge_plus,
    "doc.on.doc": doc_on_doc,
    "doc.on.doc.fill": lambda: doc_on_doc(True),
    "doc.text.below.ecg": doc_below_ecg,
    "doc.text.magnifyingglass": doc_magnifier,
    "equal.square": lambda: union(box(3, 3, 21, 21, 3.5), line(8, 9.6, 16, 9.6), line(8, 14.4, 16, 14.4)),
    "externaldrive": lambda: union(box(2, 6.5, 22, 17.5, 3), circle(17.5, 12, 1.3), line(5.8, 12, 12, 12)),
    "eye": eye,
    "eye.square": eye_square,
    "folder": lambda: folder(2.5, 4, 21.5, 19.5),
    "folder.badge.plus": folder_badge_plus,
    "gearshape": gear,
    "house": lambda: union(lines((2.5, 12), (12, 3.5), (21.5, 12)), lines((5.2, 10), (5.2, 21), (18.8, 21), (18.8, 10)),
                           lines((10, 21), (10, 15), (14, 15), (14, 21))),
    "info.circle": info_circle,
    "line.3.horizontal": lambda: union(line(4, 6, 20, 6), line(4, 12, 20, 12), line(4, 18, 20, 18)),
    "line.3.horizontal.decrease.circle": lambda: union(ring(12, 12, 9.2), line(7, 8.5, 17, 8.5), line(8.8, 12, 15.2, 12),
                                                       line(10.6, 15.5, 13.4, 15.5)),
    "list.bullet": lambda: list_bullet(5, 3, 20.5, (6, 12, 18)),
    "list.bullet.rectangle": lambda: union(box(2, 4, 22, 20, 2.5), list_bullet(6.5, 8.5, 18, (8.5, 12, 15.5), 1.1, 1.5)),
    "list.bullet.rectangle.portrait": lambda: union(box(4, 2, 20, 22, 2.5), list_bullet(8, 8, 16.5, (8, 12, 16), 1.1, 1.5)),
    "magnifyingglass": lambda: union(ring(10, 10, 6.5), line(14.8, 14.8, 20.5, 20.5, 2.5)),
    "minus": lambda: line(5, 12, 19, 12),
    "minus.circle": lambda: union(ring(12, 12, 9.2), line(7.5, 12, 16.5, 12)),
    "network": globe,
    "number.square": number_square,
    "pause.fill": lambda: union(rrect(6, 4, 10, 20, 1.2), rrect(14, 4, 18, 20, 1.2)),
    "pencil": pencil_icon,
    "pencil.line": pencil_line,
    "play.fill": lambda: grow(polygon((8, 5), (18, 12), (8, 19)), 1.0),
    "plus": lambda: plus_sign(12, 12, 7),
    "plus.circle": lambda: union(ring(12, 12, 9.2), plus_sign(12, 12, 4.5)),
    "plus.square.on.square": lambda: union(minus(box(8, 3, 21, 16, 2.5), grow(rrect(3, 8, 16, 21, 2.5), 0.4)),
                                           box(3, 8, 16, 21, 2.5), plus_sign(9.5, 14.5, 3.0, 1.6)),
    "power": power,
    "questionmark.circle": question_circle,
    "rectangle.split.2x1": lambda: union(box(2, 4, 22, 20, 2.5), line(12, 4, 12, 20)),
    "shippingbox.and.arrow.backward": shippingbox_arrow,
    "sidebar.left": sidebar_left,
    "sidebar.right": lambda: mirrored(sidebar_left()),
    "square": lambda: box(3, 3, 21, 21, 3.5),
    "square.and.arrow.down": square_arrow_down,
    "square.and.pencil": square_and_pencil,
    "square.grid.2x2": lambda: union(box(3, 3, 10.5, 10.5, 1.8), box(13.5, 3, 21, 10.5, 1.8), box(3, 13.5, 10.5, 21, 1.8),
                                     box(13.5, 13.5, 21, 21, 1.8)),
    "star": star,
    "hourglass": lambda: union(
        line(6, 3.5, 18, 3.5),
        line(6, 20.5, 18, 20.5),
        lines((7.5, 3.5), (7.5, 6.5), (12, 12), (7.5, 17.5), (7.5, 20.5)),
        lines((16.5, 3.5), (16.5, 6.5), (12, 12), (16.5, 17.5), (16.5, 20.5)),
        polygon((9.5, 20.5), (12, 16.5), (14.5, 20.5)),
    ),
    "stop.fill": lambda: rrect(5, 5, 19, 19, 2.2),
    "sum": lambda: lines((17.5, 4), (6, 4), (12.8, 12), (6, 20), (17.5, 20)),
    "terminal": terminal,
    "trash": trash_shape,
    "trash.slash": trash_slash,
    "xmark": lambda: x_sign(12, 12, 7),
    "xmark.icloud": cloud_x,
    "xmark.square": lambda: union(box(3, 3, 21, 21, 3.5), x_sign(12, 12, 3.8)),
}

SIZES = (24, 48)

# ---- PNG output -------------------------------------------------------------------------------------


def png(width, height, rgba_rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def coverage(shape, size):
    """Alpha per pixel: the shape's distance at the pixel's centre, in pixels, gives a one-pixel ramp."""
    scale = size / GRID
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            d = shape((px + 0.5) / scale, (py + 0.5) / scale) * scale
            row.append(max(0.0, min(1.0, 0.5 - d)))
        rows.append(row)
    return rows


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    drawn = {}
    for name, make in sorted(ICONS.items()):
        shape = make()
        for size in SIZES:
            alpha = coverage(shape, size)
            drawn[(name, size)] = alpha
            os.makedirs(os.path.join(here, str(size)), exist_ok=True)
            rows = [[v for a in row for v in (0, 0, 0, round(a * 255))] for row in alpha]
            with open(os.path.join(here, str(size), name + ".png"), "wb") as f:
                f.write(png(size, size, rows))
    if len(sys.argv) > 1:
        # Preview: every icon at both sizes, dark on white, in a grid.
        names = sorted(ICONS)
        cell, per_row = 48 + 24 + 12, 8
        sheet_w = per_row * cell
        sheet_h = math.ceil(len(names) / per_row) * (48 + 8)
        sheet = [[255, 255, 255, 255] * sheet_w for _ in range(sheet_h)]
        for i, name in enumerate(names):
            ox, oy = (i % per_row) * cell + 4, (i // per_row) * (48 + 8) + 4
            for size, dx in ((48, 0), (24, 52)):
                for y, row in enumerate(drawn[(name, size)]):
                    for x, a in enumerate(row):
                        v = round(255 * (1 - a))
                        p = (ox + dx + x) * 4
                        sheet[oy + y][p:p + 4] = [v, v, v, 255]
        with open(sys.argv[1], "wb") as f:
            f.write(png(sheet_w, sheet_h, sheet))


if __name__ == "__main__":
    main()
