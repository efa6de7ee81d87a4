#!/bin/sh
# Fills folder $1 with the fuzz target's seeds: the small files of PngSuite, bmpsuite (from
# $SW_TESTDATA_DIR, else ../shared/testdata) and tests/data, and a few JPEG variants made with
# cjpeg, each behind a mode byte of 0 (by content).
set -e
out=${1:?usage: seed_corpus.sh FOLDER}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
data=${SW_TESTDATA_DIR:-$root/../shared/testdata}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
find "$data/pngsuite" "$data/bmpsuite" "$root/tests/data" \
    -type f -size -64k \( -name '*.png' -o -name '*.bmp' -o -name '*.jpg' \) > "$tmp/list"
convert -size 40x30 gradient:red-blue "$tmp/g.ppm"
cjpeg -quality 50 "$tmp/g.ppm" > "$tmp/q50.jpg"
cjpeg -progressive "$tmp/g.ppm" > "$tmp/progressive.jpg"
cjpeg -grayscale "$tmp/g.ppm" > "$tmp/gray.jpg"
cjpeg -restart 1 -sample 1x1 "$tmp/g.ppm" > "$tmp/restart444.jpg"
cjpeg -arithmetic "$tmp/g.ppm" > "$tmp/arithmetic.jpg" 2>/dev/null || rm -f "$tmp/arithmetic.jpg"
convert "$tmp/g.ppm" -colorspace CMYK "$tmp/cmyk.jpg"
ls "$tmp"/*.jpg >> "$tmp/list"
n=0
while read -r f; do
  n=$((n + 1))
  { printf '\000'; cat "$f"; } > "$out/seed-$n-$(basename "$f")"
done < "$tmp/list"
echo "$n seeds in $out"
