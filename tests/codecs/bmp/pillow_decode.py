"""Decodes bitmap files with Pillow for the codec tests.

Usage: pillow_decode.py FILE...
Writes FILE.rgba for each file Pillow can read: width and height as 32-bit little-endian
integers, then the pixels as R, G, B, A bytes, row 0 at the top.
"""
import struct
import sys

from PIL import Image


def main():
    for path in sys.argv[1:]:
        try:
            with Image.open(path) as image:
                rgba = image.convert("RGBA")
                data = struct.pack("<II", rgba.width, rgba.height) + rgba.tobytes()
        except Exception as error:  # a refused file is reported by its missing output
            print(f"{path}: {error}", file=sys.stderr)
            continue
        with open(path + ".rgba", "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
