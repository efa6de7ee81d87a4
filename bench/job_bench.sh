#!/usr/bin/env bash
# The whole contact-sheet job on 72 photographs of 12 megapixels (2 pages of 6 x 6), timed for
# sheetwright-cli (default and --fast) beside the montage tools that are installed, and djpeg's
# plain decode of the same files. Prints wall time, CPU time and peak memory of each run.
#
#   bench/job_bench.sh            build (Release) into build-release, make the photographs once
#   SW_BENCH_DIR=/some/where      where the photographs and the outputs go (default: a folder
#                                 under the temporary directory, kept for the next run)
#   SW_CLI=path/to/sheetwright-cli   use this binary instead of building one
set -euo pipefail
cd "$(dirname "$0")/.."

WORK=${SW_BENCH_DIR:-${TMPDIR:-/tmp}/sw-job-bench}
PHOTOS=$WORK/photos
OUT=$WORK/out
COUNT=72
PYTHON=/usr/bin/python3
CORES=$(nproc)
mkdir -p "$WORK"

if [[ -z ${SW_CLI:-} ]]; then
  BUILD=build-release
  if [[ ! -f $BUILD/build.ninja ]]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$WORK.build.log" 2>&1 ||
      { cat "$WORK.build.log" >&2; exit 1; }
  fi
  cmake --build "$BUILD" -j "$CORES" --target sheetwright-cli >"$WORK.build.log" 2>&1 ||
    { cat "$WORK.build.log" >&2; exit 1; }
  SW_CLI=$BUILD/cli/sheetwright-cli
fi

# --- the photographs: 4000 x 3000, photograph-like detail (fractal, gradients, grain) ----------
make_photos() {
  mkdir -p "$PHOTOS"
  "$PYTHON" - "$PHOTOS" "$COUNT" <<'EOF'
import sys, os
from multiprocessing import Pool
from PIL import Image, ImageChops, ImageFilter

folder, count = sys.argv[1], int(sys.argv[2])
W, H = 4000, 3000

def make(i):
    path = os.path.join(folder, 'photo_%03d.jpg' % (i + 1))
    if os.path.exists(path):
        return
    zoom = 1.0 + (i % 9) * 0.35
    extent = (-2.2 / zoom - 0.4, -1.1 / zoom, 0.9 / zoom - 0.4, 1.1 / zoom)
    fractal = Image.effect_mandelbrot((W // 2, H // 2), extent, 60 + i % 40).resize((W, H))
    ramp = Image.linear_gradient('L').resize((W, H)).rotate(i * 37 % 360, expand=False)
    glow = Image.radial_gradient('L').resize((W, H))
    grain = Image.effect_noise((W, H), 24 + i % 16)
    r = ImageChops.add(fractal, ramp, scale=1.6)
    g = ImageChops.add(ImageChops.invert(glow), grain, scale=1.8)
    b = ImageChops.add(ramp.transpose(Image.Transpose.FLIP_LEFT_RIGHT), fractal, scale=1.4)
    channels = [r, g, b][i % 3:] + [r, g, b][:i % 3]
    photo = Image.merge('RGB', channels).filter(ImageFilter.GaussianBlur(0.7))
    photo.save(path, quality=90)

with Pool(os.cpu_count()) as pool:
    pool.map(make, range(count))
EOF
}

existing=$( (find "$PHOTOS" -maxdepth 1 -name 'photo_*.jpg' 2>/dev/null || true) | wc -l)
if ((existing != COUNT)); then
  echo "making $COUNT photographs of 4000 x 3000 in $PHOTOS ..." >&2
  make_photos
fi

# --- measuring ---------------------------------------------------------------------------------
declare -A WALL CPU RSS
ORDER=()

# measure NAME COMMAND...: runs the command under GNU time and keeps its figures.
measure() {
  local name=$1
  shift
  local report=$WORK/time_$name.txt
  /usr/bin/time -v -o "$report" "$@" >/dev/null 2>"$WORK/stderr_$name.txt" ||
    { echo "$name failed:" >&2; cat "$WORK/stderr_$name.txt" >&2; return 1; }
  local user sys wall rss
  user=$(awk -F': ' '/User time/ {print $2}' "$report")
  sys=$(awk -F': ' '/System time/ {print $2}' "$report")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$report" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$report")
  WALL[$name]=$wall
  CPU[$name]=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  RSS[$name]=$((rss / 1024))
  ORDER+=("$name")
}

rm -rf "$OUT"
mkdir -p "$OUT"/{sw_default,sw_fast,im,im_hint,gm}

# Cells of the default job: 311 x 171 on 1920 x 1080 with spacing 6 and margins 12.
CELL=311x171
TILE=$CELL+3+3
HINT=622x342
measure sheetwright_default "$SW_CLI" sheet "$PHOTOS" -q -o "$OUT/sw_default/ContactSheet.jpg"
measure sheetwright_fast "$SW_CLI" sheet "$PHOTOS" -q --fast -o "$OUT/sw_fast/ContactSheet.jpg"

NOTES=()
if command -v montage >/dev/null; then
  # The same page: white, 6 x 6 tiles, file names under the pictures, JPEG quality 80. Each
  # picture is reduced to its tile as it is read ([WxH]): Debian's resource policy (256 MiB of
  # memory, 1 GiB of disk cache) cannot hold 72 full-size pictures at once.
  measure imagemagick_montage montage -font DejaVu-Sans -label '%f' -geometry "$TILE" \
    -tile 6x6 -background white -quality 80 "$PHOTOS/photo_*.jpg[$CELL]" \
    "$OUT/im/ContactSheet.jpg"
  # With the size hint that lets libjpeg decode at a reduced scale (its counterpart of --fast).
  measure imagemagick_montage_hint montage -define jpeg:size=$HINT -font DejaVu-Sans \
    -label '%f' -geometry "$TILE" -tile 6x6 -background white -quality 80 \
    "$PHOTOS/photo_*.jpg[$CELL]" "$OUT/im_hint/ContactSheet.jpg"
else
  NOTES+=("ImageMagick montage: not installed, skipped")
fi
if command -v gm >/dev/null; then
  measure graphicsmagick_montage gm montage -label '%f' -geometry "$TILE" -tile 6x6 \
    -background white -quality 80 "$PHOTOS/photo_*.jpg[$CELL]" "$OUT/gm/ContactSheet.jpg"
else
  NOTES+=("GraphicsMagick gm montage: not installed (not a Debian package here), skipped")
fi
if command -v vips >/dev/null; then
  NOTES+=("libvips: installed, but it has no contact-sheet command with labels; not run")
else
  NOTES+=("libvips vips: not installed (not a Debian package here), skipped")
fi

# djpeg: the plain full-size decode of the same 72 files, one process per core.
decode_all() {
  find "$PHOTOS" -maxdepth 1 -name 'photo_*.jpg' -print0 |
    xargs -0 -P "$CORES" -n 4 sh -c 'for f; do djpeg -outfile /dev/null "$f"; done' sh
}
export -f decode_all
export PHOTOS CORES
measure djpeg_decode bash -c decode_all

# --- report ------------------------------------------------------------------------------------
pages=$(ls "$OUT/sw_default" | wc -l)
echo "job: $COUNT JPEGs of 4000 x 3000 -> $pages pages of 1920 x 1080, 6 x 6, $CORES cores"
printf '%-28s %10s %10s %12s\n' tool "wall (s)" "CPU (s)" "peak (MiB)"
for name in "${ORDER[@]}"; do
  printf '%-28s %10.2f %10.2f %12d\n' "$name" "${WALL[$name]}" "${CPU[$name]}" "${RSS[$name]}"
done
for note in "${NOTES[@]}"; do echo "note: $note"; done

fastest=""
for name in "${ORDER[@]}"; do
  case $name in sheetwright_* | djpeg_*) continue ;; esac
  if [[ -z $fastest ]] || awk -v a="${WALL[$name]}" -v b="${WALL[$fastest]}" 'BEGIN { exit !(a < b) }'; then
    fastest=$name
  fi
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
if [[ -n $fastest ]]; then
  echo "default wall / fastest other ($fastest): $(ratio "${WALL[sheetwright_default]}" "${WALL[$fastest]}")  (target <= 0.50)"
  echo "--fast wall / fastest other ($fastest):  $(ratio "${WALL[sheetwright_fast]}" "${WALL[$fastest]}")  (target <= 0.20)"
fi
echo "default CPU / djpeg CPU: $(ratio "${CPU[sheetwright_default]}" "${CPU[djpeg_decode]}")  (target <= 1.50)"
echo "default peak memory: ${RSS[sheetwright_default]} MiB  (target < 1024)"
