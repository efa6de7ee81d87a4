"""Reads a PNG with Pillow and dumps what it found, for the PNG codec tests.

usage: pillow_dump.py IN.png OUT
  OUT.txt   lines "mode M", "size W H", "dpi X Y", "transparency T", "background B",
            "text KEYHEX VALUEHEX" (UTF-8 in hexadecimal)
  OUT.rgba  the pixels converted to RGBA, row 0 first
  OUT.i16   for 16-bit gray images, the samples as little-endian 16-bit values
"""

import struct
import sys

from PIL import Image


def main():
    source, out = sys.argv[1], sys.argv[2]
    image = Image.open(source)
    image.load()
    lines = [f"mode {image.mode}", f"size {image.width} {image.height}"]
    for key in ("dpi", "transparency", "background"):
        if key in image.info:
            value = image.info[key]
            if isinstance(value, tuple):
                value = " ".join(str(round(v, 4)) for v in value)
            elif isinstance(value, bytes):
                value = value.hex()
            lines.append(f"{key} {value}")
    for key, value in getattr(image, "text", {}).items():
        lines.append(f"text {key.encode().hex()} {str(value).encode().hex()}")
    with open(out + ".txt", "w") as f:
        f.write("\n".join(lines) + "\n")
    if image.mode in ("I", "I;16"):
        values = list(image.getdata())
        with open(out + ".i16", "wb") as f:
            f.write(struct.pack(f"<{len(values)}H", *values))
        # 16-bit samples seen as 8-bit by their high byte.
        image = image.point(lambda v: v / 256).convert("L")
    with open(out + ".rgba", "wb") as f:
        f.write(image.convert("RGBA").tobytes())


if __name__ == "__main__":
    main()
