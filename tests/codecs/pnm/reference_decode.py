"""Decodes portable pixmaps and wireless bitmaps with netpbm, Pillow and ImageMagick for the
codec tests.

Usage: reference_decode.py FILE...
Writes FILE.rgb for each file: width and height as 32-bit little-endian integers, then the
pixels as R, G, B bytes, row 0 at the top.

Portable pixmaps: netpbm brings every maximum to 255 (pamdepth, which rounds to the nearest
level) and Pillow reads its output; where Pillow reads the file itself (maximum 255 or bits;
it rounds ties to even for other maxima) both readings must agree.
Wireless bitmaps: ImageMagick (with a policy that lifts its 16K width limit); where netpbm's
wbmptopbm reads the file too (it stops at sizes of two bytes) both readings must agree.
"""
import io
import os
import re
import struct
import subprocess
import sys
import tempfile

from PIL import Image


def pillow_of(data):
    return Image.open(io.BytesIO(data)).convert("RGB")


def maxval(path):
    text = subprocess.run(["pamfile", path], check=True, capture_output=True, text=True).stdout
    found = re.search(r"maxval (\d+)", text)
    return int(found.group(1)) if found else 1


def decode_pnm(path):
    reference = pillow_of(subprocess.run(["pamdepth", "255", path], check=True,
                                         capture_output=True).stdout)
    if maxval(path) in (1, 255):
        with Image.open(path) as own:
            if own.convert("RGB").tobytes() != reference.tobytes():
                sys.exit(f"{path}: Pillow and netpbm disagree")
    return reference


def decode_wbmp(path):
    with tempfile.TemporaryDirectory() as policy_dir:
        with open(os.path.join(policy_dir, "policy.xml"), "w") as policy:
            policy.write('<policymap><policy domain="resource" name="width" value="100KP"/>'
                         '<policy domain="resource" name="height" value="100KP"/></policymap>\n')
        env = dict(os.environ, MAGICK_CONFIGURE_PATH=policy_dir)
        reference = pillow_of(subprocess.run(["convert", "wbmp:" + path, "ppm:-"], check=True,
                                             capture_output=True, env=env).stdout)
    netpbm = subprocess.run(["wbmptopbm", path], capture_output=True)
    if netpbm.returncode == 0 and pillow_of(netpbm.stdout).tobytes() != reference.tobytes():
        sys.exit(f"{path}: netpbm and ImageMagick disagree")
    return reference


def main():
    for path in sys.argv[1:]:
        image = decode_wbmp(path) if path.endswith(".wbmp") else decode_pnm(path)
        with open(path + ".rgb", "wb") as out:
            out.write(struct.pack("<II", *image.size) + image.tobytes())


if __name__ == "__main__":
    main()
