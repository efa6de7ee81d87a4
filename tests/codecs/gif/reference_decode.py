"""Decodes GIF files with two independent decoders for the codec tests.

Usage: reference_decode.py FILE...
For each FILE and each frame N writes
  FILE.giflib.N.rgb   the raw frame as giflib decodes it (through `gifbuild -d`, which dumps
                      every frame's colour indexes): width and height as 32-bit little-endian
                      integers, then R, G, B bytes, row 0 at the top;
  FILE.pillow.N.rgba  the frame as Pillow composes it on the logical screen: width, height,
                      then R, G, B, A bytes;
and prints "FILE frames=N loop=L" (L is -1 without a loop count).
"""
import re
import struct
import subprocess
import sys

from PIL import Image


def parse_table(lines, i):
    table, keys = [], {}
    while lines[i].strip() != "end":
        m = re.match(r"\s*rgb (\d+) (\d+) (\d+)(?: is (.))?", lines[i])
        if m:
            if m.group(4) is not None:
                keys[m.group(4)] = len(table)
            table.append(tuple(int(m.group(k)) for k in (1, 2, 3)))
        i += 1
    return table, keys, i + 1


def giflib_frames(path):
    dump = subprocess.run(["gifbuild", "-d", path], capture_output=True, check=True,
                          text=True, errors="replace").stdout
    lines = dump.splitlines() + ["end"]
    global_table, global_keys = [], {}
    local_table = local_keys = None
    frames = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("screen map"):
            global_table, global_keys, i = parse_table(lines, i + 1)
            continue
        if line.startswith("image map"):
            local_table, local_keys, i = parse_table(lines, i + 1)
            continue
        m = re.match(r"image bits (\d+) by (\d+)( hex)?", line)
        if m:
            w, h, hexed = int(m.group(1)), int(m.group(2)), m.group(3) is not None
            table = local_table if local_table is not None else global_table
            keys = local_keys if local_table is not None else global_keys
            rows = lines[i + 1:i + 1 + h]
            out = bytearray(struct.pack("<II", w, h))
            for row in rows:
                if hexed:
                    idx = [int(row[2 * x:2 * x + 2], 16) for x in range(w)]
                else:
                    idx = [keys.get(c, 0) for c in row[:w]]
                for v in idx:
                    out += bytes(table[v] if v < len(table) else (0, 0, 0))
            frames.append(bytes(out))
            local_table = local_keys = None
            i += 1 + h
            continue
        i += 1
    return frames


def pillow_frames(path):
    frames = []
    with Image.open(path) as image:
        loop = image.info.get("loop", -1)
        for n in range(getattr(image, "n_frames", 1)):
            image.seek(n)
            rgba = image.convert("RGBA")
            frames.append(struct.pack("<II", rgba.width, rgba.height) + rgba.tobytes())
    return frames, loop


def main():
    for path in sys.argv[1:]:
        raw = giflib_frames(path)
        for n, data in enumerate(raw):
            with open(f"{path}.giflib.{n}.rgb", "wb") as out:
                out.write(data)
        composed, loop = pillow_frames(path)
        for n, data in enumerate(composed):
            with open(f"{path}.pillow.{n}.rgba", "wb") as out:
                out.write(data)
        print(f"{path} frames={len(composed)} loop={loop}")


if __name__ == "__main__":
    main()
