#!/usr/bin/env python3
"""Draws the toolbar's 24 x 24 images and writes them as resources/toolbar.txt.

The images are ours, drawn here from simple shapes. Run again after changing a shape:
    python3 resources/make_toolbar.py > resources/toolbar.txt
"""
import math

S = 24
PALETTE = [
    ('.', None), ('k', '#000000'), ('w', '#FFFFFF'), ('g', '#808080'), ('l', '#C8C8C8'),
    ('d', '#404040'), ('r', '#E02020'), ('R', '#8C1010'), ('G', '#20B020'), ('D', '#106010'),
    ('b', '#2858D8'), ('B', '#15307A'), ('y', '#F0D020'), ('o', '#F08020'), ('c', '#30B8D8'),
    ('n', '#8B5A2B'), ('m', '#B8D4F4'), ('h', '#FFF4B0'),
]

FONT = {  # 3 x 5
    'A': ["kkk", "k.k", "kkk", "k.k", "k.k"],
    'B': ["kk.", "k.k", "kk.", "k.k", "kk."],
    'C': ["kkk", "k..", "k..", "k..", "kkk"],
    'S': ["kkk", "k..", "kkk", "..k", "kkk"],
    'L': ["k..", "k..", "k..", "k..", "kkk"],
}


class Img:
    def __init__(self):
        self.p = [['.'] * S for _ in range(S)]

    def px(self, x, y, c):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < S and 0 <= y < S:
            self.p[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.px(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.px(x, y0, c); self.px(x, y1, c)
        for y in range(y0, y1 + 1):
            self.px(x0, y, c); self.px(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for i in range(n + 1):
            t = i / n
            self.px(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, c)

    def disc(self, cx, cy, r, c):
        for y in range(S):
            for x in range(S):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.p[y][x] = c

    def ring(self, cx, cy, r, c, a0=0, a1=360):
        for i in range(720):
            a = math.radians(a0 + (a1 - a0) * i / 720)
            self.px(cx + r * math.cos(a), cy - r * math.sin(a), c)

    def poly(self, pts, c):
        ys = [p[1] for p in pts]
        for y in range(int(min(ys)), int(max(ys)) + 1):
            xs = []
            for i in range(len(pts)):
                (xa, ya), (xb, yb) = pts[i], pts[(i + 1) % len(pts)]
                if (ya <= y < yb) or (yb <= y < ya):
                    xs.append(xa + (y + 0.5 - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for j in range(0, len(xs) - 1, 2):
                for x in range(int(math.ceil(xs[j] - 0.5)), int(math.floor(xs[j + 1] - 0.5)) + 1):
                    self.px(x, y, c)

    def text(self, x, y, s):
        for ch in s:
            for r, row in enumerate(FONT[ch]):
                for q, v in enumerate(row):
                    if v != '.':
                        self.px(x + q, y + r, v)
            x += 4

    def highlight(self):
        self.rect(1, 1, 22, 22, 'h')
        self.frame(1, 1, 22, 22, 'o')


def restart():
    i = Img()
    i.ring(12, 12, 8, 'D', 60, 390)
    i.ring(12, 12, 7, 'G', 60, 390)
    i.poly([(15, 1), (21, 6), (14, 9)], 'G')
    return i


def pause(active=False):
    i = Img()
    if active:
        i.highlight()
    i.rect(6, 5, 10, 19, 'b'); i.rect(14, 5, 18, 19, 'b')
    i.frame(6, 5, 10, 19, 'B'); i.frame(14, 5, 18, 19, 'B')
    return i


def speaker(bars, off=False):
    i = Img()
    i.rect(2, 9, 6, 15, 'd')
    i.poly([(6, 9), (12, 3), (12, 21), (6, 15)], 'd')
    for b in range(bars):
        x = 14 + b * 2
        h = 2 + b * 2
        i.rect(x, 16 - h, x, 16, 'G')
    if off:
        i.line(13, 7, 21, 17, 'r'); i.line(13, 17, 21, 7, 'r')
        i.line(14, 7, 22, 17, 'r'); i.line(14, 17, 22, 7, 'r')
    return i


def camera():
    i = Img()
    i.rect(2, 7, 21, 19, 'd'); i.rect(7, 4, 12, 6, 'd')
    i.disc(12, 13, 4.5, 'l'); i.disc(12, 13, 3, 'b'); i.px(11, 12, 'w')
    i.rect(17, 9, 19, 10, 'y')
    return i


def document(label=None):
    i = Img()
    i.poly([(5, 2), (15, 2), (19, 6), (19, 21), (5, 21)], 'w')
    i.line(5, 2, 15, 2, 'k'); i.line(15, 2, 19, 6, 'k'); i.line(19, 6, 19, 21, 'k')
    i.line(19, 21, 5, 21, 'k'); i.line(5, 21, 5, 2, 'k'); i.line(15, 2, 15, 6, 'k'); i.line(15, 6, 19, 6, 'k')
    if label:
        i.text(6, 9, label)
        i.rect(7, 16, 17, 16, 'g'); i.rect(7, 18, 14, 18, 'g')
    else:
        for y in (8, 11, 14, 17):
            i.rect(7, y, 17, y, 'g')
    return i


def cartridge():
    i = Img()
    i.rect(4, 3, 19, 20, 'd'); i.rect(6, 5, 17, 12, 'm'); i.text(8, 6, 'C')
    i.rect(5, 20, 18, 22, 'y')
    for x in range(6, 18, 2):
        i.px(x, 21, 'n')
    return i


def drive(letter, disk, light):
    i = Img()
    i.rect(1, 6, 22, 19, 'l'); i.frame(1, 6, 22, 19, 'd')
    i.rect(4, 10, 19, 11, 'k')
    if disk:
        i.rect(6, 3, 17, 10, 'b'); i.rect(9, 3, 14, 5, 'l')
    i.text(3, 13, letter)
    colour = {0: 'd', 1: 'G', 2: 'o', 3: 'r'}[light]
    i.rect(17, 14, 20, 16, colour)
    return i


def cassette(mark=None):
    i = Img()
    i.rect(1, 5, 22, 19, 'd'); i.rect(4, 7, 19, 13, 'l')
    i.disc(8, 10, 2.2, 'k'); i.disc(15, 10, 2.2, 'k')
    i.rect(6, 15, 17, 19, 'g')
    if mark:
        i.rect(10, 7, 13, 13, mark)
    return i


def record(active=False):
    i = Img()
    if active:
        i.highlight()
    i.disc(11.5, 11.5, 6, 'r'); i.ring(11.5, 11.5, 6, 'R')
    return i


def play(active=False):
    i = Img()
    if active:
        i.highlight()
    i.poly([(7, 4), (19, 12), (7, 20)], 'G' if active else 'D')
    return i


def stop(active=False):
    i = Img()
    if active:
        i.highlight()
    i.rect(6, 6, 17, 17, 'b' if active else 'B')
    return i


def wind(forward, active=False):
    i = Img()
    if active:
        i.highlight()
    c = 'b' if active else 'B'
    if forward:
        i.poly([(3, 6), (12, 12), (3, 18)], c); i.poly([(12, 6), (21, 12), (12, 18)], c)
    else:
        i.poly([(21, 6), (12, 12), (21, 18)], c); i.poly([(12, 6), (3, 12), (12, 18)], c)
    return i


def blank():
    return Img()


def joystick(base='d', knob='r'):
    i = Img()
    i.rect(4, 16, 19, 21, base); i.frame(4, 16, 19, 21, 'k')
    i.rect(11, 7, 12, 16, 'g')
    i.disc(11.5, 6, 3.5, knob)
    i.rect(15, 14, 17, 15, 'r')
    return i


def keyboard(cross=False):
    i = Img()
    i.rect(1, 7, 22, 18, 'd')
    for y in (9, 12):
        for x in range(3, 21, 3):
            i.rect(x, y, x + 1, y + 1, 'w')
    i.rect(6, 15, 17, 16, 'w')
    if cross:
        i.line(3, 4, 20, 21, 'r'); i.line(3, 21, 20, 4, 'r')
        i.line(4, 4, 21, 21, 'r'); i.line(4, 21, 21, 4, 'r')
    return i


def gear():
    i = Img()
    for k in range(8):
        a = math.radians(k * 45)
        i.disc(12 + 8 * math.cos(a), 12 + 8 * math.sin(a), 2.2, 'g')
    i.disc(12, 12, 7, 'g'); i.disc(12, 12, 3, '.')
    return i


def wrench():
    i = Img()
    for t in range(0, 15):
        i.disc(6 + t, 18 - t, 1.6, 'g')
    i.disc(18, 6, 4.5, 'g'); i.disc(20, 4, 2.5, '.')
    return i


def about():
    i = Img()
    i.disc(11.5, 11.5, 9.5, 'b'); i.rect(11, 5, 12, 7, 'w'); i.rect(11, 9, 12, 18, 'w')
    return i


def greyed():
    i = Img()
    for y in range(4, 20):
        for x in range(4, 20):
            if (x + y) % 2 == 0:
                i.px(x, y, 'l')
    return i


def images():
    return [
        restart(), pause(), speaker(5), camera(), document('CSL'), document(), cartridge(),
        drive('A', False, 0), drive('B', False, 0), cassette(), record(), play(), stop(),
        wind(False), wind(True), blank(), blank(), blank(), joystick(), keyboard(), blank(),
        gear(), wrench(), about(),
        # 24..54: the state pictures
        drive('A', True, 0), drive('A', True, 1), drive('A', True, 2), drive('A', False, 1),
        drive('A', True, 3), cassette('r'), cassette('G'), cassette('o'), cassette('b'), blank(),
        record(True), play(True), stop(True), wind(False, True), wind(True, True), pause(True),
        joystick('G'), joystick('G', 'y'), keyboard(True), speaker(0, True), speaker(4),
        speaker(3), speaker(2), speaker(1), greyed(), speaker(0), drive('B', True, 0),
        drive('B', True, 1), drive('B', True, 2), drive('B', False, 1), drive('B', True, 3),
    ]


NAMES = [
    'restart', 'pause', 'sound_10', 'snapshot', 'csl', 'file', 'cartridge', 'drive_a', 'drive_b',
    'tape', 'rec', 'play', 'stop', 'rewind', 'forward', 'space', 'space', 'space', 'joystick',
    'keyboard_on', 'unused', 'settings', 'tools', 'about', 'drive_a_disk', 'drive_a_disk_1',
    'drive_a_2', 'drive_a_1', 'drive_a_3', 'tape_4', 'tape_1', 'tape_2', 'tape_3', 'unused',
    'rec_on', 'play_on', 'stop_on', 'rewind_on', 'forward_on', 'pause_on', 'joystick_found',
    'joystick_mapped', 'keyboard_off', 'sound_off', 'sound_8', 'sound_6', 'sound_4', 'sound_2',
    'greyed', 'sound_0', 'drive_b_disk', 'drive_b_disk_1', 'drive_b_2', 'drive_b_1', 'drive_b_3',
]


def main():
    imgs = images()
    assert len(imgs) == len(NAMES) == 55
    print('# The toolbar strip: 55 images of 24 x 24, drawn by resources/make_toolbar.py.')
    print('strip 24 24')
    for ch, value in PALETTE:
        print('color %s %s' % (ch, value or 'none'))
    for n, (img, name) in enumerate(zip(imgs, NAMES)):
        print('image %d %s' % (n, name))
        for row in img.p:
            print(''.join(row))


main()
