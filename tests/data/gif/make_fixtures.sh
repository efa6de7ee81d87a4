#!/bin/sh
# How the GIF fixtures here were made (run from this folder; needs giflib-tools and ImageMagick).
# The tests decode them with giflib and Pillow at run time, so only the GIF files are kept.
set -e
gifbuild disposal.txt > disposal.gif
gifbuild bigframe.txt > bigframe.gif
# A GIF87a file of one pixel.
/usr/bin/convert -size 1x1 xc:'#3366cc' gif87:one87.gif
# A photograph-like picture reduced to 256 colours, interlaced, by another encoder.
/usr/bin/convert -size 61x47 -seed 7 plasma:fractal -colors 256 -interlace GIF photo.gif
