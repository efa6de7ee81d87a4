"""Times Pillow's bitmap decoding and encoding of the benchmark's files on one thread.

Usage: bmp_pillow.py REPEATS FILE...
Prints one line per file and operation: name, best seconds. Pillow maps uncompressed palette
files into memory instead of decoding them, so its time for those is near zero.
"""
import io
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

        print(f"decode {name}\t{best_of(repeats, decode):.6f}")
        with Image.open(path) as image:
            image.load()
            rle = image.info.get("compression", 0) in (1, 2)
            if rle:
                continue  # Pillow writes no RLE
            print(f"encode {name}\t{best_of(repeats, lambda: image.save(io.BytesIO(), 'BMP')):.6f}")
            if image.mode == "RGB":
                # The 8-bit writer's work: reduce to 256 colours (median cut), then write.
                seconds = best_of(repeats, lambda: image.quantize(256).save(io.BytesIO(), "BMP"))
                print(f"quantize(256) + encode {name}\t{seconds:.6f}")


if __name__ == "__main__":
    main()
