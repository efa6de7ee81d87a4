#!/bin/sh
# Makes the JPEG benchmark folder: COUNT (default 6) pictures of 4000 x 3000 pixels, camera-like
# (noise softened into texture over gradients), written by cjpeg at quality 90 with 2x2 chroma
# sampling; every third one progressive.
#   bench/jpeg_make_images.sh FOLDER [COUNT]
set -e
folder=${1:?usage: jpeg_make_images.sh FOLDER [COUNT]}
count=${2:-6}
mkdir -p "$folder"
i=0
while [ "$i" -lt "$count" ]; do
  /usr/bin/python3 - "$folder/src.ppm" "$i" <<'PY'
import sys
from PIL import Image, ImageChops, ImageFilter
seed = int(sys.argv[2])
w, h = 4000, 3000
def channel(sigma, blur, angle):
    noise = Image.effect_noise((w, h), sigma).filter(ImageFilter.GaussianBlur(blur))
    ramp = Image.linear_gradient("L").rotate(angle).resize((w, h))
    return ImageChops.add(ImageChops.multiply(noise, ramp), ramp, scale=1.6)
r = channel(60 + 5 * seed, 0.9, 15 * seed)
g = channel(50 + 3 * seed, 0.7, 90 + 20 * seed)
b = channel(70, 1.0 + 0.1 * seed, 200 - 10 * seed)
Image.merge("RGB", (r, g, b)).save(sys.argv[1])
PY
  mode=""
  if [ $((i % 3)) -eq 2 ]; then mode="-progressive"; fi
  cjpeg -quality 90 -sample 2x2 $mode -outfile "$folder/photo_$i.jpg" "$folder/src.ppm"
  i=$((i + 1))
done
rm -f "$folder/src.ppm"
ls -l "$folder"
