#!/bin/sh
# Makes the PCX and DCX fixtures of this folder (run from anywhere; needs python3-pil,
# ImageMagick and netpbm). The sources are small synthetic pictures drawn by Pillow, with an odd
# width so that every writer pads its lines: a colour gradient, one of 16 colours, one of 4
# colours and a black and white one.
set -e
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

/usr/bin/python3 - "$tmp" <<'PY'
import sys
from PIL import Image
out = sys.argv[1]
w, h = 13, 7
rgb = Image.new("RGB", (w, h))
for y in range(h):
    for x in range(w):
        rgb.putpixel((x, y), (x * 19 % 256, y * 37 % 256, (x * y * 11 + 200) % 256))
rgb.save(out + "/rgb.ppm")
def indexed(colors):
    im = Image.new("RGB", (w, h))
    for y in range(h):
        for x in range(w):
            im.putpixel((x, y), colors[(x + 3 * y) % len(colors)])
    return im
sixteen = [(i * 16, 255 - i * 16, (i * 97) % 256) for i in range(16)]
indexed(sixteen).save(out + "/c16.ppm")
indexed([(0, 0, 0), (255, 0, 0), (0, 0, 255), (255, 255, 255)]).save(out + "/c4.ppm")
indexed([(0, 0, 0), (255, 255, 255), (255, 255, 255)]).save(out + "/bw.ppm")
gray = Image.new("L", (w, h))
for y in range(h):
    for x in range(w):
        gray.putpixel((x, y), (x * 20 + y * 3) % 256)
gray.save(out + "/gray.pgm")
# Pillow's own writer: 24 bits in three planes, 8-bit palette, 8-bit gray, 1 bit.
Image.open(out + "/rgb.ppm").save(sys.argv[1] + "/pil_rgb24.pcx")
Image.open(out + "/rgb.ppm").convert("P", palette=Image.ADAPTIVE, colors=200).save(
    out + "/pil_p8.pcx")
Image.open(out + "/gray.pgm").save(out + "/pil_gray8.pcx")
Image.open(out + "/bw.ppm").convert("1").save(out + "/pil_bw1.pcx")
PY

cp "$tmp"/pil_*.pcx "$here"/
# ImageMagick: 24 bits, a 200-colour palette, 16 colours (as 8 bits), two colours (as 24 bits
# with odd, unpadded lines).
convert "$tmp/rgb.ppm" "$here/im_rgb24.pcx"
convert "$tmp/rgb.ppm" -colors 200 -type palette "$here/im_p8.pcx"
convert "$tmp/c16.ppm" -type palette "$here/im_c16.pcx"
convert "$tmp/bw.ppm" -monochrome "$here/im_bw24.pcx"
# netpbm: 24 bits, two colours in 1 bit, 16 colours as four planes and packed into 4 bits, 4 colours packed into 2
# bits and as two planes, 8 bits.
ppmtopcx -24bit "$tmp/rgb.ppm" > "$here/nb_rgb24.pcx" 2>/dev/null
ppmtopcx "$tmp/bw.ppm" > "$here/nb_bw1.pcx" 2>/dev/null
ppmtopcx "$tmp/c16.ppm" > "$here/nb_planes4.pcx" 2>/dev/null
ppmtopcx -packed "$tmp/c16.ppm" > "$here/nb_packed4.pcx" 2>/dev/null
ppmtopcx -packed "$tmp/c4.ppm" > "$here/nb_packed2.pcx" 2>/dev/null
ppmtopcx -planes=2 "$tmp/c4.ppm" > "$here/nb_planes2.pcx" 2>/dev/null
ppmtopcx -8bit "$tmp/c16.ppm" > "$here/nb_p8.pcx" 2>/dev/null
# A DCX of three pages of different depths, as ImageMagick writes it.
convert "$tmp/rgb.ppm" "$tmp/c16.ppm" -type palette "$tmp/bw.ppm" -monochrome \
  "$here/im_pages3.dcx"
