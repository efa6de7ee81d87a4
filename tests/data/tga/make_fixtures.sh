#!/bin/sh
# Makes the TGA fixtures of this folder (run from anywhere; needs python3-pil, ImageMagick and
# netpbm). The sources are small synthetic pictures drawn by Pillow, with runs of equal pixels
# that cross row ends: a colour picture, the same with an alpha ramp, a gray one and one of 16
# colours.
set -e
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

/usr/bin/python3 - "$tmp" "$here" <<'PY'
import sys
from PIL import Image
tmp, here = sys.argv[1], sys.argv[2]
w, h = 13, 7
def color(x, y):
    if y % 3 == 0 or x > 9:  # runs along a row and over the row's end
        return (40, 90 + y, 200)
    return (x * 19 % 256, y * 37 % 256, (x * y * 11 + 200) % 256)
rgb = Image.new("RGB", (w, h))
for y in range(h):
    for x in range(w):
        rgb.putpixel((x, y), color(x, y))
rgb.save(tmp + "/rgb.ppm")
rgba = rgb.convert("RGBA")
rgba.putalpha(Image.frombytes("L", (w, h), bytes((x * 20 + y) % 256 for y in range(h) for x in range(w))))
rgba.save(tmp + "/rgba.png")
gray = rgb.convert("L")
gray.save(tmp + "/gray.pgm")
pal = rgb.quantize(16)
pal.convert("RGB").save(tmp + "/c16.ppm")
# Pillow's writer: raw and run-length, 24 and 32 bits, gray, 256 colours, both vertical orders.
rgb.save(here + "/pil_rgb24.tga", compression=None)
rgb.save(here + "/pil_rgb24_rle.tga", compression="tga_rle")
rgb.save(here + "/pil_rgb24_top.tga", orientation=1)
rgba.save(here + "/pil_rgba32_rle.tga", compression="tga_rle")
gray.save(here + "/pil_gray8_rle.tga", compression="tga_rle")
pal.save(here + "/pil_p8.tga")
gray.convert("LA").save(here + "/pil_gray_alpha16.tga")
PY

# ImageMagick: raw and run-length 24 bits, 32 bits with alpha, a palette, gray.
convert "$tmp/rgb.ppm" "$here/im_rgb24.tga"
convert "$tmp/rgb.ppm" -compress RLE "$here/im_rgb24_rle.tga"
convert "$tmp/rgba.png" -compress RLE "$here/im_rgba32_rle.tga"
convert "$tmp/c16.ppm" -type palette -compress RLE "$here/im_p8_rle.tga"
convert "$tmp/gray.pgm" -type grayscale "$here/im_gray8.tga"
# netpbm (run-length unless -norle): colour maps of 24- and 16-bit entries, gray, true colour.
pamtotga -cmap -norle "$tmp/c16.ppm" > "$here/nb_cmap8.tga" 2>/dev/null
pamtotga -cmap "$tmp/c16.ppm" > "$here/nb_cmap8_rle.tga" 2>/dev/null
pamtotga -cmap16 "$tmp/c16.ppm" > "$here/nb_cmap16_rle.tga" 2>/dev/null
pamtotga -mono "$tmp/gray.pgm" > "$here/nb_gray8_rle.tga" 2>/dev/null
pamtotga -rgb -norle "$tmp/rgb.ppm" > "$here/nb_rgb24.tga" 2>/dev/null
pamtotga -rgb "$tmp/rgb.ppm" > "$here/nb_rgb24_rle.tga" 2>/dev/null
