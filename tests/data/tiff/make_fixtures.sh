#!/bin/sh
# Remakes the TIFF fixtures of tests/codecs/tiff (Pillow, libtiff-tools). Larger files and the
# tables of compressions are made by the tests themselves at run time.
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A TIFF whose first strip, right after the header, is JPEG data: the loose JPEG start search
# of detection must not take it for a JPEG file.
/usr/bin/python3 -c "
from PIL import Image
im = Image.new('RGB', (16, 16))
for y in range(16):
    for x in range(16):
        im.putpixel((x, y), (x * 16, y * 16, 128))
im.save('$tmp/plain.tif')
"
tiffcp -c jpeg -r 16 "$tmp/plain.tif" jpeg_strip.tif
