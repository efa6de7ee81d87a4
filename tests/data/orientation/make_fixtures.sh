#!/bin/sh
# Makes orient1.jpg ... orient8.jpg (run from anywhere; needs python3-pil): one upright 32 x 16
# picture of flat 8 x 8 blocks in distinct colours, stored for each EXIF orientation N so that
# turning it by N shows it upright again, the tag written by Pillow. Quality 95 without chroma
# subsampling keeps the blocks close to their colours.
set -e
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 - "$here" <<'PY'
import sys
from PIL import Image, ImageOps
out = sys.argv[1]
T = Image.Transpose
upright = Image.new('RGB', (32, 16))
upright.putdata([((bx * 60) % 256, (by * 120 + bx * 20) % 256, 255 - bx * 50)
                 for y in range(16) for x in range(32) for bx, by in [(x // 8, y // 8)]])
# The stored layout whose turn by the orientation is the upright picture.
stored = {1: None, 2: T.FLIP_LEFT_RIGHT, 3: T.ROTATE_180, 4: T.FLIP_TOP_BOTTOM,
          5: T.TRANSPOSE, 6: T.ROTATE_90, 7: T.TRANSVERSE, 8: T.ROTATE_270}
for n, method in stored.items():
    im = upright if method is None else upright.transpose(method)
    exif = Image.Exif()
    exif[0x0112] = n
    path = '%s/orient%d.jpg' % (out, n)
    im.save(path, quality=95, subsampling=0, exif=exif.tobytes())
    back = ImageOps.exif_transpose(Image.open(path))
    assert back.size == upright.size, (n, back.size)
PY
ls -l "$here"/*.jpg
