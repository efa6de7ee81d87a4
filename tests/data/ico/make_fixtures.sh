#!/bin/sh
# Makes the icon and cursor fixtures of this folder (run from anywhere; needs python3-pil,
# netpbm and ImageMagick). The pictures are drawn by Pillow:
#   pillow_png.ico   Pillow, PNG images of 16, 32, 48 and 256 pixels (256 listed as 0)
#   pillow_bmp.ico   Pillow, 32-bit bitmap images of 16, 32 and 48 pixels
#   imagemagick.ico  ImageMagick, a 256-pixel PNG image and 32-bit bitmaps of 48, 32 and 16
#   netpbm.ico       netpbm's ppmtowinicon: 1-bit 32 x 32, 4-bit 16 x 16 and 8-bit 24 x 24
#                    bitmaps, each with an AND mask (a disc in the top left corner)
#   big_mono.ico     one 1-bit 256 x 256 bitmap with its mask, written by the recipe below
#                    (ppmtowinicon stops at 255): size bytes 0, palette black and white
#   hotspot.cur      netpbm.ico made a cursor by hand: type 2 in the header and the hot spots
#                    (5, 7), (15, 0) and (0, 23) in the planes and bit count fields
set -e
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

/usr/bin/python3 - <<'PY'
from PIL import Image, ImageDraw
im = Image.new("RGBA", (256, 256), (0, 0, 0, 0))
d = ImageDraw.Draw(im)
d.ellipse((16, 16, 240, 240), fill=(30, 120, 220, 255))
d.rectangle((60, 90, 200, 170), fill=(250, 200, 40, 128))
d.line((0, 255, 255, 0), fill=(200, 30, 30, 255), width=9)
im.save("src.png")
im.save("pillow_png.ico", sizes=[(16, 16), (32, 32), (48, 48), (256, 256)])
im.save("pillow_bmp.ico", sizes=[(16, 16), (32, 32), (48, 48)], bitmap_format="bmp")

def shape(w, h, colors):
    pic = Image.new("RGB", (w, h), colors[0])
    dr = ImageDraw.Draw(pic)
    for i, c in enumerate(colors[1:]):
        dr.rectangle((i % w, (i * 3) % h, (i * 5) % w + 2, (i * 7) % h + 3), fill=c)
    return pic
shape(32, 32, [(0, 0, 0), (255, 255, 255)] * 6).save("mono.ppm")
shape(16, 16, [(i * 16, 255 - i * 16, (i * 97) % 256) for i in range(16)]).save("pal16.ppm")
many = Image.new("RGB", (24, 24))
many.putdata([((i * 7) % 256, (i * 13) % 256, (i // 3) % 256) for i in range(24 * 24)])
many.quantize(200).convert("RGB").save("pal200.ppm")
big = Image.new("RGB", (256, 256), (255, 255, 255))
ImageDraw.Draw(big).ellipse((20, 40, 230, 200), fill=(0, 0, 0))
big.save("big.ppm")
for name, w in (("mono", 32), ("pal16", 16), ("pal200", 24), ("big", 256)):
    m = Image.new("L", (w, w), 255)
    ImageDraw.Draw(m).ellipse((0, 0, w // 2, w // 2), fill=0)
    m.save(name + "_mask.pgm")
PY

convert src.png -define icon:auto-resize=256,48,32,16 imagemagick.ico
ppmtowinicon -andpgms mono.ppm mono_mask.pgm pal16.ppm pal16_mask.pgm pal200.ppm pal200_mask.pgm \
  > netpbm.ico

/usr/bin/python3 - <<'PY'
import struct
data = bytearray(open("netpbm.ico", "rb").read())
struct.pack_into("<H", data, 2, 2)
for i, (x, y) in enumerate([(5, 7), (15, 0), (0, 23)]):
    struct.pack_into("<HH", data, 6 + 16 * i + 4, x, y)
open("hotspot.cur", "wb").write(data)

# big_mono.ico: rows bottom-up, 32 bytes each; XOR 1 is white, AND 1 is transparent.
from PIL import Image
xor = Image.open("big.ppm").convert("1")
mask = Image.open("big_mask.pgm").point(lambda v: 0 if v else 255).convert("1")
def rows(im):
    return b"".join(im.transpose(Image.Transpose.FLIP_TOP_BOTTOM).tobytes()[y * 32:(y + 1) * 32]
                    for y in range(256))
dib = struct.pack("<IiiHHIIiiII", 40, 256, 512, 1, 1, 0, 0, 0, 0, 2, 0)
dib += bytes([0, 0, 0, 0, 255, 255, 255, 0]) + rows(xor) + rows(mask)
icon = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 0, 0, 2, 0, 1, 1, len(dib), 22)
open("big_mono.ico", "wb").write(icon + dib)
PY

cp pillow_png.ico pillow_bmp.ico imagemagick.ico netpbm.ico big_mono.ico hotspot.cur "$here"
