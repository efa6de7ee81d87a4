#!/bin/sh
# Makes the portable pixmap fixtures of this folder (run from anywhere; needs python3-pil and
# netpbm). A 29 x 17 picture drawn by Pillow is written by Pillow, then turned by netpbm into
# the plain forms (pnmtoplainpnm), other maxima (pamdepth), gray (ppmtopgm) and bits (pgmtopbm).
set -e
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"

/usr/bin/python3 - <<'PY'
from PIL import Image, ImageDraw
w, h = 29, 17
im = Image.new("RGB", (w, h))
px = im.load()
for y in range(h):
    for x in range(w):
        px[x, y] = (x * 255 // (w - 1), y * 255 // (h - 1), (x * 37 + y * 91) % 256)
ImageDraw.Draw(im).ellipse((5, 3, 20, 14), fill=(250, 250, 250))
im.save("pillow_rgb.ppm")
im.convert("L").save("pillow_gray.pgm")
im.convert("1").save("pillow_bits.pbm")
# 16-bit gray through Pillow's own writer (maximum 65535).
im.convert("L").point(lambda v: v * 257, "I").save("pillow_gray16.pgm")
PY

ppmtopgm pillow_rgb.ppm > gray.pgm
pgmtopbm -threshold gray.pgm > bits.pbm
pnmtoplainpnm pillow_rgb.ppm > plain_rgb.ppm
pnmtoplainpnm gray.pgm > plain_gray.pgm
pnmtoplainpnm bits.pbm > plain_bits.pbm
pamdepth 15 pillow_rgb.ppm > rgb15.ppm
pamdepth 100 gray.pgm > gray100.pgm
pamdepth 1 gray.pgm > gray1.pgm
pamdepth 1000 pillow_rgb.ppm > rgb1000.ppm
pamdepth 65535 pillow_rgb.ppm > rgb65535.ppm
pamdepth 65535 gray.pgm > gray65535.pgm
pnmtoplainpnm rgb65535.ppm > plain_rgb65535.ppm
pnmtoplainpnm rgb15.ppm > plain_rgb15.ppm
