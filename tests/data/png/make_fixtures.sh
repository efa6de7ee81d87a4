#!/bin/sh
# Makes the PNG fixtures of this folder with Pillow (run from anywhere; needs python3-pil).
#   trns1gray.png     8 x 2, 1-bit gray, tRNS gray level 0: the black pixels are transparent
#   trns1palette.png  8 x 2, 1-bit palette red, blue, tRNS 255, 0: the blue pixels are transparent
#   plain1gray.png    the same pixels as trns1gray.png without tRNS
# Pixel (x, y) is set (white, or palette entry 1) where (x + y) is odd.
set -e
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 - "$here" <<'PY'
import sys
from PIL import Image
out = sys.argv[1]
bits = [(x + y) % 2 for y in range(2) for x in range(8)]
gray = Image.new('1', (8, 2))
gray.putdata([255 * b for b in bits])
gray.save(out + '/plain1gray.png')
gray.save(out + '/trns1gray.png', transparency=0)
pal = Image.new('P', (8, 2))
pal.putpalette([255, 0, 0, 0, 0, 255])
pal.putdata(bits)
pal.save(out + '/trns1palette.png', bits=1, transparency=b'\xff\x00')
PY
ls -l "$here"/*.png
