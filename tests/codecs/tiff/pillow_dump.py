# Decodes a TIFF with Pillow through libtiff and writes its pixels raw:
#   pillow_dump.py IN.tif MODE OUT.raw
# MODE is a Pillow mode to convert to (RGB, RGBA, L, CMYK, LAB, F, I;16, 1) or "asis".
# The first line of standard output is "mode width height" of what was written.
import sys
from PIL import Image, TiffImagePlugin

# libtiff decodes every layout (Pillow's own raw path refuses subsampled YCbCr).
TiffImagePlugin.READ_LIBTIFF = True

im = Image.open(sys.argv[1])
im.load()
mode = sys.argv[2]
# Pillow's conversions of 16-bit modes clip; those are taken as decoded.
if mode not in ("asis", "I;16B") and im.mode != mode:
    im = im.convert(mode)
with open(sys.argv[3], "wb") as out:
    out.write(im.tobytes())
print(im.mode, im.size[0], im.size[1])
