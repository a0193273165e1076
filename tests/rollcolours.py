"""How far apart midiroll's channel colours are, for normal colour vision and the three
dichromacies, as CIEDE2000 distances between the colours of every two channels.

Usage: rollcolours.py PICTURE.svg
Reads the fill of each legend swatch (<rect class="swatch" data-channel="N" fill="#RRGGBB">) and
prints one line per vision, "VISION DISTANCE CHANNEL CHANNEL": the smallest distance between two
channels' colours and the channels that have it. The colours are sRGB; a dichromat's view of a
colour is the matrix of Machado, Oliveira and Fernandes (2009) for the full deficiency applied
to its linear RGB, clipped to the gamut; colours are compared in CIELAB (D65) by CIEDE2000
(Sharma, Wu and Dalal 2005), with the parametric factors 1.
"""
import itertools
import math
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
MACHADO = {
    "protanopia": ((0.152286, 1.052583, -0.204868), (0.114503, 0.786281, 0.099216),
                   (-0.003882, -0.048116, 1.051998)),
    "deuteranopia": ((0.367322, 0.860646, -0.227968), (0.280085, 0.672501, 0.047413),
                     (-0.011820, 0.042940, 0.968881)),
    "tritanopia": ((1.255528, -0.076749, -0.178779), (-0.078411, 0.930809, 0.147602),
                   (0.004733, 0.691367, 0.303900)),
}
VISIONS = ["normal", "protanopia", "deuteranopia", "tritanopia"]


def linear(byte):
    c = byte / 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def seen(rgb, vision):
    if vision == "normal":
        return rgb
    return tuple(min(1.0, max(0.0, sum(m * c for m, c in zip(row, rgb)))) for row in MACHADO[vision])


def lab(rgb):
    r, g, b = rgb
    xyz = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b,
           0.2126729 * r + 0.7151522 * g + 0.0721750 * b,
           0.0193339 * r + 0.1191920 * g + 0.9503041 * b)
    white = (0.95047, 1.0, 1.08883)

    def f(t):
        return t ** (1 / 3) if t > 216 / 24389 else (24389 / 27 * t + 16) / 116

    fx, fy, fz = (f(v / w) for v, w in zip(xyz, white))
    return 116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)


def ciede2000(one, two):
    (L1, a1, b1), (L2, a2, b2) = one, two
    mean = (math.hypot(a1, b1) + math.hypot(a2, b2)) / 2
    g = 0.5 * (1 - math.sqrt(mean ** 7 / (mean ** 7 + 25 ** 7)))
    a1, a2 = (1 + g) * a1, (1 + g) * a2
    C1, C2 = math.hypot(a1, b1), math.hypot(a2, b2)
    h1 = math.degrees(math.atan2(b1, a1)) % 360 if C1 else 0.0
    h2 = math.degrees(math.atan2(b2, a2)) % 360 if C2 else 0.0
    dh = 0.0
    if C1 * C2:
        dh = h2 - h1 if abs(h2 - h1) <= 180 else h2 - h1 - 360 if h2 > h1 else h2 - h1 + 360
    dH = 2 * math.sqrt(C1 * C2) * math.sin(math.radians(dh / 2))
    L, C = (L1 + L2) / 2, (C1 + C2) / 2
    if not C1 * C2:
        h = h1 + h2
    elif abs(h1 - h2) <= 180:
        h = (h1 + h2) / 2
    else:
        h = (h1 + h2 + 360) / 2 if h1 + h2 < 360 else (h1 + h2 - 360) / 2
    t = (1 - 0.17 * math.cos(math.radians(h - 30)) + 0.24 * math.cos(math.radians(2 * h))
         + 0.32 * math.cos(math.radians(3 * h + 6)) - 0.20 * math.cos(math.radians(4 * h - 63)))
    rotation = -math.sin(math.radians(60 * math.exp(-(((h - 275) / 25) ** 2)))) * \
        2 * math.sqrt(C ** 7 / (C ** 7 + 25 ** 7))
    sl = 1 + 0.015 * (L - 50) ** 2 / math.sqrt(20 + (L - 50) ** 2)
    sc, sh = 1 + 0.045 * C, 1 + 0.015 * C * t
    return math.sqrt(((L2 - L1) / sl) ** 2 + ((C2 - C1) / sc) ** 2 + (dH / sh) ** 2
                     + rotation * ((C2 - C1) / sc) * (dH / sh))


def main(path):
    colours = {}
    for e in ET.parse(path).getroot().iter(SVG + "rect"):
        if e.get("class") == "swatch":
            fill = e.get("fill")
            colours[int(e.get("data-channel"))] = tuple(linear(int(fill[i:i + 2], 16)) for i in (1, 3, 5))
    for vision in VISIONS:
        labs = {c: lab(seen(rgb, vision)) for c, rgb in colours.items()}
        d, a, b = min((ciede2000(labs[a], labs[b]), a, b) for a, b in itertools.combinations(sorted(labs), 2))
        print("%s %.2f %d %d" % (vision, d, a, b))


if __name__ == "__main__":
    main(sys.argv[1])
