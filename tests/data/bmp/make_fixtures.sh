#!/bin/sh
# Makes the bitmap fixtures of this folder, packed by hand (run from anywhere; needs python3).
# All are 4 x 2 pictures whose pixel (x, y) is palette entry (x + 2 * y) % 4 of the colours
# red, green, blue, white.
#   offset_in_header.bmp  8 bits, a 4-entry table; the pixel-data offset says 14, inside the
#                         information header
#   offset_at_table.bmp   the same with the offset 54, where the colour table starts
#   pal4.bmp              4 bits, the 4-entry table, the offset right (70)
set -e
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 - "$here" <<'PY'
import struct, sys
out = sys.argv[1]
table = bytes([0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0])  # B, G, R, 0
def index(x, y):
    return (x + 2 * y) % 4
def rows(bits):
    data = b''
    for y in (1, 0):  # bottom row first
        if bits == 8:
            row = bytes(index(x, y) for x in range(4))
        else:
            row = bytes((index(x, y) << 4) | index(x + 1, y) for x in (0, 2))
        data += row.ljust(4, b'\0')
    return data
def bmp(bits, offset):
    pixels = rows(bits)
    info = struct.pack('<IiiHHIIiiII', 40, 4, 2, 1, bits, 0, len(pixels), 2835, 2835, 4, 4)
    size = 14 + len(info) + len(table) + len(pixels)
    return b'BM' + struct.pack('<IHHI', size, 0, 0, offset) + info + table + pixels
open(out + '/offset_in_header.bmp', 'wb').write(bmp(8, 14))
open(out + '/offset_at_table.bmp', 'wb').write(bmp(8, 54))
open(out + '/pal4.bmp', 'wb').write(bmp(4, 70))
PY
ls -l "$here"/*.bmp
