"""Times Pillow's GIF decoding of the benchmark's files on one thread.

Usage: gif_pillow.py REPEATS FILE...
Prints "decode NAME<TAB>seconds" for the first frame of each file and, for an animation,
"compose NAME<TAB>seconds" for every frame in turn (seek and load), divided by the frame count.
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

        print(f"decode {name}\t{best_of(repeats, decode):.6f}")
        with Image.open(path) as image:
            frames = getattr(image, "n_frames", 1)
        if frames > 1:
            def compose():
                with Image.open(path) as image:
                    for n in range(frames):
                        image.seek(n)
                        image.load()

            print(f"compose {name}\t{best_of(repeats, compose) / frames:.6f}")


if __name__ == "__main__":
    main()
