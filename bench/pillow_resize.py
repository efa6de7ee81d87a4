"""Times Pillow's box reductions of a raw 24-bit image on one thread.

Usage: pillow_resize.py RAWFILE WIDTH HEIGHT DESTWIDTH DESTHEIGHT REPEATS
Prints one line per method: name, best seconds, source megapixels per second.
"""
import sys

from PIL import Image

from bench_timing import best_of


def main():
    raw, w, h, dw, dh, repeats = sys.argv[1], *map(int, sys.argv[2:7])
    with open(raw, "rb") as f:
        image = Image.frombytes("RGB", (w, h), f.read())
    mp = w * h / 1e6
    factor = max(1, round(w / dw))
    runs = [
        (f"resize(BOX) to {dw}x{dh}", lambda: image.resize((dw, dh), Image.Resampling.BOX)),
        (f"reduce({factor})", lambda: image.reduce(factor)),
    ]
    for name, fn in runs:
        seconds = best_of(repeats, fn)
        print(f"{name}\t{seconds:.6f}\t{mp / seconds:.1f}")


if __name__ == "__main__":
    main()
