"""Decodes portable pixmaps and wireless bitmaps with netpbm and Pillow for the codec tests.

Usage: reference_decode.py FILE...
Writes FILE.rgb for each file: width and height as 32-bit little-endian integers, then the
pixels as R, G, B bytes, row 0 at the top. netpbm brings every maximum to 255 (pamdepth, which
rounds to the nearest level) and Pillow reads its output; where Pillow reads the file itself
(maximum 255 or bits) both readings must agree.
"""
import io
import re
import struct
import subprocess
import sys

from PIL import Image


def netpbm_255(path):
    tool = ["wbmptopbm", path] if path.endswith(".wbmp") else ["pamdepth", "255", path]
    data = subprocess.run(tool, check=True, capture_output=True).stdout
    return Image.open(io.BytesIO(data)).convert("RGB")


def maxval(path):
    """The file's maximum as netpbm reports it (1 for bits); Pillow rounds ties to even."""
    if path.endswith(".wbmp"):
        return 1
    text = subprocess.run(["pamfile", path], check=True, capture_output=True, text=True).stdout
    found = re.search(r"maxval (\d+)", text)
    return int(found.group(1)) if found else 1


def main():
    for path in sys.argv[1:]:
        reference = netpbm_255(path)
        try:
            with Image.open(path) as own:
                if own.mode in ("1", "L", "RGB") and maxval(path) in (1, 255):
                    if own.convert("RGB").tobytes() != reference.tobytes():
                        print(f"{path}: Pillow and netpbm disagree", file=sys.stderr)
                        sys.exit(1)
        except OSError:
            pass  # Pillow does not read every form; netpbm stands alone then
        with open(path + ".rgb", "wb") as out:
            out.write(struct.pack("<II", *reference.size) + reference.tobytes())


if __name__ == "__main__":
    main()
