#!/bin/sh
# seed_corpus.sh FOLDER [FORMAT]
# Fills FOLDER with the fuzz target's seeds: the small files of the shared conformance suites
# (from $SW_TESTDATA_DIR, else ../shared/testdata) and of tests/data, and a few JPEG variants
# made with cjpeg, each behind a mode byte of 0 (by content). With FORMAT (a name of the
# formats file beside this script), only the seeds of that format.
set -e
out=${1:?usage: seed_corpus.sh FOLDER [FORMAT]}
only=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
data=${SW_TESTDATA_DIR:-$root/../shared/testdata}
if [ ! -d "$data" ]; then
  # A clone made elsewhere: the suites beside the repository it was cloned from.
  origin=$(git -C "$root" remote get-url origin 2>/dev/null || true)
  if [ -n "$origin" ] && [ -d "$origin/../shared/testdata" ]; then data=$origin/../shared/testdata; fi
fi
if [ -n "$only" ] && ! grep -q "^$only " "$here/formats"; then
  echo "seed_corpus.sh: no format $only in $here/formats" >&2
  exit 2
fi
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The arguments "-iname P1 -o -iname P2 ..." of the chosen formats' file names.
set -f
set --
while read -r name patterns; do
  case $name in '#'* | '') continue ;; esac
  if [ -n "$only" ] && [ "$name" != "$only" ]; then continue; fi
  for p in $patterns; do
    if [ $# -gt 0 ]; then set -- "$@" -o; fi
    set -- "$@" -iname "$p"
  done
done < "$here/formats"
set +f
find "$data" "$root/tests/data" -path "$data/refs" -prune -o \
    -type f -size -64k \( "$@" \) -print > "$tmp/list"

if [ -z "$only" ] || [ "$only" = jpeg ]; then
  convert -size 40x30 gradient:red-blue "$tmp/g.ppm"
  cjpeg -quality 50 "$tmp/g.ppm" > "$tmp/q50.jpg"
  cjpeg -progressive "$tmp/g.ppm" > "$tmp/progressive.jpg"
  cjpeg -grayscale "$tmp/g.ppm" > "$tmp/gray.jpg"
  cjpeg -restart 1 -sample 1x1 "$tmp/g.ppm" > "$tmp/restart444.jpg"
  cjpeg -arithmetic "$tmp/g.ppm" > "$tmp/arithmetic.jpg" 2>/dev/null || rm -f "$tmp/arithmetic.jpg"
  convert "$tmp/g.ppm" -colorspace CMYK "$tmp/cmyk.jpg"
  ls "$tmp"/*.jpg >> "$tmp/list"
fi
n=0
while read -r f; do
  n=$((n + 1))
  { printf '\000'; cat "$f"; } > "$out/seed-$n-$(basename "$f")"
done < "$tmp/list"
echo "$n seeds in $out"
