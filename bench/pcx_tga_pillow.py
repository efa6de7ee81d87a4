"""Times Pillow's decoding of the PCX and TGA benchmark files on one thread.

Usage: pcx_tga_pillow.py REPEATS FILE...
Prints one line per file: its name and the best seconds.
"""
import os
import sys

from PIL import Image

from bench_timing import best_of


def main():
    repeats = int(sys.argv[1])
    for path in sys.argv[2:]:

        def decode():
            with Image.open(path) as image:
                image.load()

        print(f"decode {os.path.basename(path)}\t{best_of(repeats, decode):.6f}")


if __name__ == "__main__":
    main()
