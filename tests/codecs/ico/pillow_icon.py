"""Decodes icon images with Pillow for the codec tests.

Usage: pillow_icon.py FILE INDEX [FILE INDEX ...]
Writes FILE.INDEX.rgba for each pair: width and height as 32-bit little-endian integers, then
the pixels as R, G, B, A bytes, row 0 at the top. INDEX is the image's place in the file's
directory (Pillow sorts its entries, so the entry is found by its data offset); "default" is
the image Pillow itself shows for the file. A cursor is read by Pillow's cursor reader, which
takes the picture without its mask: alpha 255 everywhere.
"""
import struct
import sys

from PIL import Image


def rgba_of(path, index):
    with Image.open(path) as im:
        if index == "default" or im.format == "CUR":
            return im.convert("RGBA")
        offset = struct.unpack_from("<I", open(path, "rb").read(), 6 + 16 * int(index) + 12)[0]
        offsets = [e["offset"] for e in im.ico.entry]
        return im.ico.frame(offsets.index(offset)).convert("RGBA")


def main():
    args = sys.argv[1:]
    for path, index in zip(args[::2], args[1::2]):
        image = rgba_of(path, index)
        with open(f"{path}.{index}.rgba", "wb") as out:
            out.write(struct.pack("<II", *image.size) + image.tobytes())


if __name__ == "__main__":
    main()
