#!/bin/sh
# Seeds of the fuzz target for the formats served by their field libraries: a 24 x 16 gradient
# written by each library's own encoder.
set -e
convert -size 24x16 gradient:red-blue seed.png
convert seed.png seed.ppm
cwebp -quiet -q 50 seed.png -o lossy.webp
cwebp -quiet -lossless seed.png -o lossless.webp
heif-enc -q 30 seed.png -o seed.heic
heif-enc -A -q 30 seed.png -o seed.avif
opj_compress -n 2 -i seed.ppm -o seed.jp2
opj_compress -n 2 -i seed.ppm -o seed.j2k
rm seed.png seed.ppm
