#!/bin/sh
# Makes the JPEG fixtures of this folder (run from anywhere; needs python3-pil, cjpeg from
# libjpeg-turbo-progs and ImageMagick). The sources are synthetic pictures drawn by Pillow:
# gradients, discs, lines and noise, so that every DCT frequency is used.
set -e
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

/usr/bin/python3 - "$tmp" <<'EOF'
import random, sys
from PIL import Image, ImageDraw
out = sys.argv[1]
def picture(w, h, seed):
    rnd = random.Random(seed)
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = (x * 255 // max(w - 1, 1), y * 255 // max(h - 1, 1),
                        (x * y + rnd.randrange(40)) % 256)
    d = ImageDraw.Draw(im)
    for i in range(6):
        x, y, r = rnd.randrange(w), rnd.randrange(h), rnd.randrange(3, max(4, w // 4))
        d.ellipse((x - r, y - r, x + r, y + r), fill=tuple(rnd.randrange(256) for _ in range(3)))
    for i in range(4):
        d.line((rnd.randrange(w), rnd.randrange(h), rnd.randrange(w), rnd.randrange(h)),
               fill=(255, 255, 255), width=1)
    return im
picture(97, 61, 1).save(out + "/main.ppm")
picture(33, 17, 2).save(out + "/odd.ppm")
picture(16, 12, 3).save(out + "/thumb.ppm")
EOF

cjpeg -quality 85 -sample 2x2 -outfile "$here/base420.jpg" "$tmp/main.ppm"
cjpeg -quality 85 -sample 2x1 -outfile "$here/base422.jpg" "$tmp/main.ppm"
cjpeg -quality 90 -sample 1x1 -outfile "$here/odd444.jpg" "$tmp/odd.ppm"
cjpeg -quality 75 -sample 2x2 -outfile "$here/odd420.jpg" "$tmp/odd.ppm"
cjpeg -quality 85 -progressive -outfile "$here/progressive.jpg" "$tmp/main.ppm"
cjpeg -quality 85 -grayscale -outfile "$here/gray.jpg" "$tmp/main.ppm"
cjpeg -quality 85 -restart 1 -optimize -outfile "$here/restart.jpg" "$tmp/main.ppm"
cjpeg -quality 85 -arithmetic -outfile "$here/arithmetic.jpg" "$tmp/main.ppm"
cjpeg -quality 85 -rgb -outfile "$here/rgb.jpg" "$tmp/main.ppm"
/usr/bin/convert "$tmp/main.ppm" -colorspace CMYK -quality 90 "$here/cmyk.jpg"

# exif.jpg: main.jpg (JFIF density unit 0, 1:1) with an EXIF APP1 packed by hand: Make, Model,
# orientation 6, 300 x 300 per inch, a date, and a 16 x 12 JPEG thumbnail in IFD1.
cjpeg -quality 85 -outfile "$tmp/main.jpg" "$tmp/main.ppm"
cjpeg -quality 80 -outfile "$tmp/thumb.jpg" "$tmp/thumb.ppm"
/usr/bin/python3 - "$tmp/main.jpg" "$tmp/thumb.jpg" "$here/exif.jpg" <<'EOF'
import struct, sys
main = open(sys.argv[1], "rb").read()
thumb = open(sys.argv[2], "rb").read()
def ifd(entries, next_offset, at):
    # entries: (tag, type, count, payload bytes); payloads over 4 bytes go after the table
    data_at = at + 2 + 12 * len(entries) + 4
    table, data = struct.pack("<H", len(entries)), b""
    for tag, typ, count, payload in sorted(entries):
        if len(payload) <= 4:
            table += struct.pack("<HHI", tag, typ, count) + payload.ljust(4, b"\0")
        else:
            table += struct.pack("<HHII", tag, typ, count, data_at + len(data))
            data += payload + (b"\0" if len(payload) % 2 else b"")
    return table + struct.pack("<I", next_offset) + data
def ascii(s):
    b = s.encode() + b"\0"
    return (2, len(b), b)
def ifd_size(entries):
    return len(ifd(entries, 0, 0))
ifd0 = [(0x010F,) + ascii("Sheetwright Cam"), (0x0110,) + ascii("Model 7"),
        (0x0112, 3, 1, struct.pack("<H", 6)), (0x011A, 5, 1, struct.pack("<II", 300, 1)),
        (0x011B, 5, 1, struct.pack("<II", 300, 1)), (0x0128, 3, 1, struct.pack("<H", 2)),
        (0x0132,) + ascii("2024:05:06 07:08:09"), (0x8769, 4, 1, struct.pack("<I", 0))]
exif = [(0x9003,) + ascii("2024:05:06 07:08:09")]
ifd1 = [(0x0103, 3, 1, struct.pack("<H", 6)), (0x0201, 4, 1, struct.pack("<I", 0)),
        (0x0202, 4, 1, struct.pack("<I", len(thumb)))]
at0 = 8
at_exif = at0 + ifd_size(ifd0)
at1 = at_exif + ifd_size(exif)
at_thumb = at1 + ifd_size(ifd1)
ifd0[-1] = (0x8769, 4, 1, struct.pack("<I", at_exif))
ifd1[1] = (0x0201, 4, 1, struct.pack("<I", at_thumb))
tiff = b"II*\0" + struct.pack("<I", at0) + ifd(ifd0, at1, at0) + ifd(exif, 0, at_exif) \
    + ifd(ifd1, 0, at1) + thumb
app1 = b"Exif\0\0" + tiff
segment = b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1
# after SOI and the JFIF APP0
app0_end = 4 + struct.unpack(">H", main[4:6])[0]
open(sys.argv[3], "wb").write(main[:app0_end] + segment + main[app0_end:])
EOF
ls -l "$here"/*.jpg

# exif_cm.jpg: main.ppm with JFIF density 1 x 1 (no unit) and an EXIF block, written by Pillow,
# whose resolution is 118.11 per centimetre (XResolution 11811/100, ResolutionUnit 3): 299 dpi.
/usr/bin/python3 - "$tmp/main.ppm" "$here/exif_cm.jpg" <<'EOF'
import sys
from PIL import Image, TiffImagePlugin
exif = Image.Exif()
exif[0x011A] = TiffImagePlugin.IFDRational(11811, 100)
exif[0x011B] = TiffImagePlugin.IFDRational(11811, 100)
exif[0x0128] = 3
Image.open(sys.argv[1]).save(sys.argv[2], quality=85, exif=exif.tobytes())
EOF
