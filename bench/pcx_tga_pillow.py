"""Times Pillow's decoding of the PCX and TGA benchmark files on one thread.

Usage: pcx_tga_pillow.py REPEATS FILE...
Prints one line per file: "decode", its name and the best seconds. Palette files get a second
line, "decode+RGB", for the decoding followed by the conversion to 24-bit colour that gives the
pixels our readers deliver.
"""
import os
import sys

from PIL import Image

from bench_timing import best_of


def main():
    repeats = int(sys.argv[1])
    for path in sys.argv[2:]:
        name = os.path.basename(path)

        def decode():
            with Image.open(path) as image:
                image.load()

        def decode_rgb():
            with Image.open(path) as image:
                image.convert("RGB")

        print(f"decode\t{name}\t{best_of(repeats, decode):.6f}")
        with Image.open(path) as image:
            palette = image.mode == "P"
        if palette:
            print(f"decode+RGB\t{name}\t{best_of(repeats, decode_rgb):.6f}")


if __name__ == "__main__":
    main()
