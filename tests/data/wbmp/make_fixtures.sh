#!/bin/sh
# Makes the wireless bitmap fixtures of this folder (run from anywhere; needs python3-pil,
# netpbm and ImageMagick). A 37 x 13 black-and-white picture drawn by Pillow is written by
# netpbm's pbmtowbmp and by ImageMagick; wide.wbmp, 16390 pixels wide so that its width takes
# three bytes, by ImageMagick alone (pbmtowbmp writes two groups of 7 bits at most), with a
# policy that lets it past its default width limit of 16K.
set -e
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$here"

/usr/bin/python3 - "$tmp" <<'PY'
import sys
from PIL import Image, ImageDraw
im = Image.new("1", (37, 13), 1)
d = ImageDraw.Draw(im)
d.ellipse((3, 1, 20, 11), fill=0)
d.line((0, 12, 36, 0), fill=0)
d.rectangle((25, 3, 33, 9), outline=0)
im.save(sys.argv[1] + "/picture.pbm")
PY

pbmtowbmp "$tmp/picture.pbm" > netpbm.wbmp
convert "$tmp/picture.pbm" imagemagick.wbmp
printf '<policymap><policy domain="resource" name="width" value="100KP"/></policymap>\n' \
  > "$tmp/policy.xml"
pbmmake -gray 16390 3 > "$tmp/wide.pbm"
MAGICK_CONFIGURE_PATH="$tmp" convert "$tmp/wide.pbm" wide.wbmp
