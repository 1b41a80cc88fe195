#!/usr/bin/python3
"""Draws the seven animated skinfold-site pictures of the measurement wizard.

Each picture is a 288 x 216 GIF: the outline of a man's or a woman's body,
the measuring site marked with a pulsing ring, the fold being lifted and a
skinfold caliper closing on it while its display counts up to a reading.

    tools/draw_site_pictures.py [output folder]   (default: assets/sites)

Needs python3-pil and the DejaVu fonts (fonts-dejavu-core).
"""

import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

W, H = 288, 216
SS = 3  # drawn at three times the size, then scaled down for smooth edges

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
SKIN = (244, 214, 188)
SKIN_SHADE = (226, 186, 156)
FOLD = (232, 190, 160)
OUTLINE = (92, 64, 52)
DETAIL = (170, 120, 100)
MARK = (214, 32, 40)
STEEL = (120, 130, 142)
STEEL_LIGHT = (196, 204, 214)
STEEL_DARK = (64, 72, 82)
LCD = (204, 222, 190)
LCD_TEXT = (24, 40, 24)
HAIR = (96, 62, 40)
CX = 112  # the body's centre line


def font(size, bold=False):
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    return ImageFont.truetype(os.path.join(FONT_DIR, name), size * SS)


def s(points):
    return [(x * SS, y * SS) for x, y in points]


def catmull_rom(points, closed=True, steps=10):
    """A smooth curve through the given points."""
    out = []
    n = len(points)
    count = n if closed else n - 1
    for i in range(count):
        p0 = points[(i - 1) % n] if closed or i > 0 else points[0]
        p1 = points[i]
        p2 = points[(i + 1) % n]
        p3 = points[(i + 2) % n] if closed or i + 2 < n else points[-1]
        for k in range(steps):
            t = k / steps
            t2, t3 = t * t, t * t * t
            x = 0.5 * ((2 * p1[0]) + (-p0[0] + p2[0]) * t + (2 * p0[0] - 5 * p1[0] + 4 * p2[0] - p3[0]) * t2
                       + (-p0[0] + 3 * p1[0] - 3 * p2[0] + p3[0]) * t3)
            y = 0.5 * ((2 * p1[1]) + (-p0[1] + p2[1]) * t + (2 * p0[1] - 5 * p1[1] + 4 * p2[1] - p3[1]) * t2
                       + (-p0[1] + 3 * p1[1] - 3 * p2[1] + p3[1]) * t3)
            out.append((x, y))
    if not closed:
        out.append(points[-1])
    return out


def mirrored(half):
    """A closed outline from its left half (top to bottom), mirrored on CX."""
    right = [(2 * CX - x, y) for x, y in reversed(half)]
    return half + right


def background(img):
    d = ImageDraw.Draw(img)
    for y in range(H * SS):
        t = y / (H * SS)
        c = tuple(int(a + (b - a) * t) for a, b in zip((236, 244, 250), (208, 224, 236)))
        d.line([(0, y), (W * SS, y)], fill=c)
    d.rounded_rectangle([SS, SS, W * SS - 2 * SS, H * SS - 2 * SS], radius=10 * SS, outline=(150, 172, 192),
                        width=2 * SS)


# --- bodies --------------------------------------------------------------------

class Body:
    def __init__(self, female, back=False, raised_right_arm=False):
        self.female = female
        self.back = back
        self.raised = raised_right_arm
        if female:
            self.shoulder, self.armpit, self.chest, self.waist, self.hip = 40, 37, 36, 27, 45
        else:
            self.shoulder, self.armpit, self.chest, self.waist, self.hip = 48, 43, 42, 35, 40

    def torso(self):
        c = CX
        half = [
            (c - 7, 44), (c - 9, 52),
            (c - self.shoulder + 10, 56), (c - self.shoulder, 64),
            (c - self.armpit, 84), (c - self.chest, 104),
            (c - self.waist - 2, 128), (c - self.waist, 142),
            (c - self.hip + 2, 168), (c - self.hip, 190), (c - self.hip + 4, 222),
        ]
        return catmull_rom(mirrored(half), closed=True, steps=8)

    def arm(self, side):
        """side -1: the viewer's left arm, +1: the right one; a hanging arm."""
        c = CX
        sx = c + side * (self.shoulder - 4)
        w = 16 if not self.female else 13
        ex = sx + side * 10
        hx = sx + side * 14
        outer = [(sx + side * 6, 60), (ex + side * w * 0.6, 120), (hx + side * w * 0.45, 176), (hx + side * 4, 192)]
        inner = [(hx - side * 8, 188), (hx - side * w * 0.45, 172), (ex - side * w * 0.45, 122), (sx - side * 6, 86)]
        return catmull_rom(outer + inner, closed=True, steps=8)

    def draw(self, img):
        d = ImageDraw.Draw(img)
        for side in (-1, 1):
            if self.raised and side == -1:
                self.draw_raised_arm(d)
                continue
            d.polygon(s(self.arm(side)), fill=SKIN_SHADE, outline=OUTLINE)
            d.line(s(self.arm(side) + [self.arm(side)[0]]), fill=OUTLINE, width=2 * SS, joint="curve")
        # neck and head
        d.rounded_rectangle(s([(CX - 9, 30), (CX + 9, 56)]), radius=4 * SS, fill=SKIN, outline=OUTLINE, width=2 * SS)
        torso = self.torso()
        d.polygon(s(torso), fill=SKIN)
        d.line(s(torso + [torso[0]]), fill=OUTLINE, width=2 * SS, joint="curve")
        if self.female:
            # hair behind the head, falling to the shoulders
            d.ellipse(s([(CX - 20, 2), (CX + 20, 40)]), fill=HAIR)
            d.rounded_rectangle(s([(CX - 20, 18), (CX + 20, 50)]), radius=8 * SS, fill=HAIR)
        d.ellipse(s([(CX - 15, 6), (CX + 15, 40)]), fill=SKIN, outline=OUTLINE, width=2 * SS)
        if self.back:
            self.draw_back(d)
        else:
            self.draw_front(d)
        # underwear band: a neutral, clinical look
        band_top = 176
        d.polygon(s([(CX - self.hip - 1, band_top), (CX + self.hip + 1, band_top), (CX + self.hip + 3, 222),
                     (CX - self.hip - 3, 222)]), fill=(150, 180, 210))
        d.line(s([(CX - self.hip - 1, band_top), (CX + self.hip + 1, band_top)]), fill=OUTLINE, width=2 * SS)

    def draw_raised_arm(self, d):
        """The viewer's left arm lifted and bent behind the head, so that the
        side of the chest is free."""
        sx = CX - self.shoulder + 6
        path = catmull_rom([(sx, 66), (sx - 24, 40), (sx - 14, 12), (CX - 14, 8)], closed=False, steps=10)
        d.line(s(path), fill=OUTLINE, width=19 * SS, joint="curve")
        d.line(s(path), fill=SKIN_SHADE, width=15 * SS, joint="curve")
        for x, y in (path[0], path[-1]):
            d.ellipse(s([(x - 9.5, y - 9.5), (x + 9.5, y + 9.5)]), fill=OUTLINE)
            d.ellipse(s([(x - 7.5, y - 7.5), (x + 7.5, y + 7.5)]), fill=SKIN_SHADE)

    def draw_front(self, d):
        c = CX
        # face: a calm, simple sketch
        d.arc(s([(c - 6, 24), (c + 6, 32)]), 20, 160, fill=DETAIL, width=SS)
        for ex in (-6, 6):
            d.ellipse(s([(c + ex - 1.5, 18), (c + ex + 1.5, 21)]), fill=OUTLINE)
        # collar bones
        d.arc(s([(c - 34, 50), (c - 4, 62)]), 200, 330, fill=DETAIL, width=SS)
        d.arc(s([(c + 4, 50), (c + 34, 62)]), 210, 340, fill=DETAIL, width=SS)
        if self.female:
            for side in (-1, 1):
                bx = c + side * 17
                d.arc(s([(bx - 16, 78), (bx + 16, 108)]), 10, 170, fill=DETAIL, width=2 * SS)
        else:
            for side in (-1, 1):
                px = c + side * 20
                d.arc(s([(px - 20, 70), (px + 20, 104)]), 20, 160, fill=DETAIL, width=2 * SS)
                d.ellipse(s([(px - 2, 92), (px + 2, 96)]), fill=DETAIL)
            d.line(s([(c, 100), (c, 134)]), fill=DETAIL, width=SS)
        # navel and the iliac crests
        d.ellipse(s([(c - 2.5, 138), (c + 2.5, 144)]), outline=OUTLINE, width=SS)
        d.arc(s([(c - self.hip, 150), (c - self.hip + 30, 210)]), 250, 330, fill=DETAIL, width=SS)
        d.arc(s([(c + self.hip - 30, 150), (c + self.hip, 210)]), 210, 290, fill=DETAIL, width=SS)

    def draw_back(self, d):
        c = CX
        if self.female:
            d.ellipse(s([(c - 16, 4), (c + 16, 40)]), fill=HAIR)
            d.ellipse(s([(c - 7, 0), (c + 7, 12)]), fill=HAIR, outline=OUTLINE)
        # spine and shoulder blades
        d.line(s([(c, 58), (c, 172)]), fill=DETAIL, width=SS)
        for side in (-1, 1):
            bx = c + side * 18
            d.arc(s([(bx - 14, 66), (bx + 14, 104)]), 0, 360, fill=DETAIL, width=SS)
        d.arc(s([(c - 30, 160), (c + 30, 190)]), 200, 340, fill=DETAIL, width=SS)


# --- the measurement -------------------------------------------------------------

class Site:
    def __init__(self, name, title, female, point, fold_angle, caliper_dir, back=False, raised=False,
                 reading=14):
        self.name, self.title, self.female = name, title, female
        self.point = point
        self.fold_angle = fold_angle  # direction of the fold's ridge, degrees (screen, y down)
        self.caliper_dir = caliper_dir  # where the caliper's arms lead, degrees
        self.back, self.raised = back, raised
        self.reading = reading


def unit(deg):
    r = math.radians(deg)
    return math.cos(r), math.sin(r)


def draw_fold(d, site, lift):
    """The lifted skin fold: a lens along the ridge, wider as it rises."""
    if lift <= 0:
        return
    ux, uy = unit(site.fold_angle)
    vx, vy = -uy, ux
    px, py = site.point
    length, width = 11, 5.5 * lift
    pts = []
    for k in range(25):
        t = -1 + 2 * k / 24
        pts.append((px + ux * length * t + vx * width * math.sqrt(max(0.0, 1 - t * t)),
                    py + uy * length * t + vy * width * math.sqrt(max(0.0, 1 - t * t))))
    for k in range(25):
        t = 1 - 2 * k / 24
        pts.append((px + ux * length * t - vx * width * math.sqrt(max(0.0, 1 - t * t)),
                    py + uy * length * t - vy * width * math.sqrt(max(0.0, 1 - t * t))))
    d.polygon(s(pts), fill=FOLD, outline=OUTLINE)
    d.line(s([(px - ux * length * 0.8, py - uy * length * 0.8), (px + ux * length * 0.8, py + uy * length * 0.8)]),
           fill=(255, 236, 220), width=SS)


def draw_marker(d, site, phase):
    px, py = site.point
    r = 13 + 3 * math.sin(phase * 2 * math.pi)
    d.ellipse(s([(px - r, py - r), (px + r, py + r)]), outline=MARK, width=2 * SS)
    # small cross hairs outside the ring
    for ang in (0, 90, 180, 270):
        ux, uy = unit(ang)
        d.line(s([(px + ux * (r + 2), py + uy * (r + 2)), (px + ux * (r + 6), py + uy * (r + 6))]), fill=MARK,
               width=2 * SS)


def draw_caliper(d, site, gap):
    """Two jaws gripping across the fold, arms leading to the gauge head."""
    px, py = site.point
    ux, uy = unit(site.fold_angle)
    vx, vy = -uy, ux
    wx, wy = unit(site.caliper_dir)
    arm_len = 46
    for side in (-1, 1):
        jx, jy = px + vx * gap * side, py + vy * gap * side
        # jaw pad, parallel to the fold
        pad = [(jx - ux * 7 - vx * 1.5 * side, jy - uy * 7 - vy * 1.5 * side),
               (jx + ux * 7 - vx * 1.5 * side, jy + uy * 7 - vy * 1.5 * side),
               (jx + ux * 7 + vx * 2.5 * side, jy + uy * 7 + vy * 2.5 * side),
               (jx - ux * 7 + vx * 2.5 * side, jy - uy * 7 + vy * 2.5 * side)]
        d.polygon(s(pad), fill=STEEL_DARK)
        # arm from the jaw to the head, converging a little
        ex, ey = px + wx * arm_len + vx * (8 + gap * 0.35) * side, py + wy * arm_len + vy * (8 + gap * 0.35) * side
        d.line(s([(jx, jy), (ex, ey)]), fill=STEEL_DARK, width=6 * SS)
        d.line(s([(jx, jy), (ex, ey)]), fill=STEEL_LIGHT, width=3 * SS)
    # the gauge head
    hx, hy = px + wx * (arm_len + 10), py + wy * (arm_len + 10)
    d.ellipse(s([(hx - 13, hy - 13), (hx + 13, hy + 13)]), fill=STEEL, outline=STEEL_DARK, width=2 * SS)
    d.ellipse(s([(hx - 9, hy - 9), (hx + 9, hy + 9)]), fill=(250, 250, 246), outline=STEEL_DARK, width=SS)
    # the needle turns as the jaws close
    ang = -90 + (22 - gap) * 18
    nx, ny = unit(ang)
    d.line(s([(hx, hy), (hx + nx * 7, hy + ny * 7)]), fill=MARK, width=SS * 2)
    d.ellipse(s([(hx - 1.5, hy - 1.5), (hx + 1.5, hy + 1.5)]), fill=STEEL_DARK)


def draw_readout(d, value, done):
    x0, y0, x1, y1 = 206, 164, 278, 204
    d.rounded_rectangle(s([(x0, y0), (x1, y1)]), radius=5 * SS, fill=(54, 62, 72))
    d.rounded_rectangle(s([(x0 + 4, y0 + 4), (x1 - 4, y1 - 14)]), radius=3 * SS, fill=LCD)
    text = "--" if value is None else str(value)
    d.text(((x1 - 24) * SS, (y0 + 15) * SS), text, font=font(16, True), fill=LCD_TEXT, anchor="rm")
    d.text(((x1 - 8) * SS, (y0 + 16) * SS), "мм", font=font(9), fill=LCD_TEXT, anchor="rm")
    d.ellipse(s([(x0 + 8, y1 - 10), (x0 + 14, y1 - 4)]), fill=(90, 220, 90) if done else (80, 90, 100))
    d.text(((x0 + 18) * SS, (y1 - 7) * SS), "калипер", font=font(7), fill=(220, 226, 232), anchor="lm")


def draw_title(d, site):
    sign = "♀" if site.female else "♂"
    colour = (190, 40, 110) if site.female else (30, 90, 170)
    title_font = font(11, True)
    right = 278
    left = min(196, right - 30 - title_font.getlength(site.title) / SS)
    d.rounded_rectangle(s([(left, 10), (right, 46)]), radius=6 * SS, fill=(255, 255, 255), outline=(150, 172, 192),
                        width=SS)
    d.text(((left + 7) * SS, 28 * SS), sign, font=font(20, True), fill=colour, anchor="lm")
    d.text(((left + 26) * SS, 28 * SS), site.title, font=title_font, fill=(40, 50, 60), anchor="lm")


def frames_for(site):
    body = Body(site.female, back=site.back, raised_right_arm=site.raised)
    plan = []
    # (lift, gap, reading, marker phase, duration ms)
    for k in range(3):
        plan.append((0.0, 24, None, k / 3, 220))
    for k in range(3):
        plan.append(((k + 1) / 3, 24, None, 0, 160))
    closing = [20, 15, 10, 7]
    for k, gap in enumerate(closing):
        value = round(site.reading * (k + 1) / len(closing) + 0.01)
        plan.append((1.0, gap, value if k else None, 0, 160))
    plan.append((1.0, 6.5, site.reading, 0, 1400))
    images = []
    durations = []
    for lift, gap, value, phase, ms in plan:
        img = Image.new("RGB", (W * SS, H * SS))
        background(img)
        body.draw(img)
        d = ImageDraw.Draw(img)
        draw_marker(d, site, phase)
        draw_fold(d, site, lift)
        draw_caliper(d, site, gap)
        draw_title(d, site)
        draw_readout(d, value, value == site.reading)
        images.append(img.resize((W, H), Image.LANCZOS))
        durations.append(ms)
    return images, durations


SITES = [
    # Men: suprailiac, abdominal, chest, midaxillary.
    Site("gifSuprailiac_m", "Талия", False, (CX - 27, 152), 45, 200, reading=16),
    Site("gifAbdominal_m", "Живот", False, (CX - 10, 141), 90, 180, reading=22),
    Site("gifChest_m", "Грудь", False, (CX - 30, 86), 35, 195, reading=11),
    Site("gifMidaxillary_m", "Подмышка", False, (CX - 40, 100), 90, 200, raised=True, reading=13),
    # Women: triceps (seen from behind), suprailiac, abdominal.
    Site("giftricep_f", "Трицепс", True, (CX + 44, 96), 82, 0, back=True, reading=18),
    Site("gifSuprailiac_f", "Талия", True, (CX - 21, 150), 45, 200, reading=15),
    Site("gifAbdominal_f", "Живот", True, (CX - 9, 141), 90, 180, reading=20),
]


def save_gif(path, images, durations):
    # One palette for every frame, so colours do not flicker between frames.
    strip = Image.new("RGB", (W, 2 * H))
    strip.paste(images[0], (0, 0))
    strip.paste(images[-1], (0, H))
    palette_source = strip.quantize(colors=255, method=Image.FASTOCTREE)
    frames = [im.quantize(palette=palette_source, dither=Image.NONE) for im in images]
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=durations, loop=0, optimize=False,
                   disposal=1)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "assets", "sites")
    os.makedirs(out, exist_ok=True)
    for site in SITES:
        images, durations = frames_for(site)
        path = os.path.join(out, site.name + ".gif")
        save_gif(path, images, durations)
        print(path)


if __name__ == "__main__":
    main()
