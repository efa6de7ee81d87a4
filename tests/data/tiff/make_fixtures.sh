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

# Seeds of the fuzz target (tests/fuzz/formats): a small page in every compression, photometric
# and layout the reader knows, so that fuzzing starts inside each decoder.
mkdir -p seeds
/usr/bin/python3 -c "
from PIL import Image
rgb = Image.new('RGB', (24, 16))
for y in range(16):
    for x in range(24):
        rgb.putpixel((x, y), (x * 10, y * 16, (x * y) % 256))
rgb.save('$tmp/rgb.tif')
rgb.convert('L').save('$tmp/gray.tif')
rgb.convert('1').save('$tmp/bw.tif')
rgb.convert('P').save('$tmp/palette.tif')
rgb.convert('CMYK').save('$tmp/cmyk.tif')
rgb.convert('RGBA').save('$tmp/rgba.tif')
rgb.convert('I').point(lambda v: v * 257).convert('I;16').save('$tmp/gray16.tif')
rgb.convert('F').save('$tmp/float.tif')
"
for c in none lzw:2 zip:2 packbits; do
  tiffcp -c "$c" "$tmp/rgb.tif" "seeds/rgb_${c%%:*}.tif"
  tiffcp -c "$c" "$tmp/gray16.tif" "seeds/gray16_${c%%:*}.tif"
done
for c in g3 g3:2d g4; do tiffcp -c "$c" "$tmp/bw.tif" "seeds/bw_$(echo "$c" | tr : _).tif"; done
tiffcp -c jpeg "$tmp/rgb.tif" seeds/rgb_jpeg.tif
tiffcp -c jpeg -r 8 "$tmp/gray.tif" seeds/gray_jpeg.tif
tiffcp -c lzw -p separate "$tmp/rgb.tif" seeds/rgb_planar_lzw.tif
tiffcp -c packbits -t -w 16 -l 16 "$tmp/rgb.tif" seeds/rgb_tiled_packbits.tif
tiffcp -c lzw "$tmp/palette.tif" seeds/palette_lzw.tif
tiffcp -c zip "$tmp/cmyk.tif" seeds/cmyk_zip.tif
tiffcp -c lzw:2 "$tmp/rgba.tif" seeds/rgba_lzw.tif
tiffcp -c zip:3 "$tmp/float.tif" seeds/float_zip.tif
tiffcp -B -c lzw "$tmp/gray.tif" seeds/gray_lzw_mm.tif
tiffcp -8 -c zip "$tmp/gray.tif" seeds/gray_zip_big.tif
