#!/usr/bin/env bash
# The whole contact-sheet job beside the other tools that make contact sheets and beside the
# decode floor, on two corpora of photograph-like JPEGs: 72 of 12 megapixels (4000 x 3000) and
# 36 of 24 megapixels (6000 x 4000), pages of 1920 x 1080 with 6 x 6 cells. Every command runs
# once to warm up and then RUNS times; the table shows the medians of wall time, CPU time (user
# + system) and peak memory from GNU time, and ratios taken within this one run.
#
#   bench/job_bench.sh            build (Release) into build-release, make the photographs once
#   SW_BENCH_DIR=/some/where      where the photographs and the outputs go (default: a folder
#                                 under the temporary directory, kept for the next run)
#   SW_CLI=path/to/sheetwright-cli   use this binary instead of building one
#   RUNS=3                        timed runs per command (after the warm-up)
#   SW_BENCH_ONLY="12mp 24mp scaling"   the parts to run
#
# The tools (scripts/deps.sh test): GraphicsMagick, ImageMagick, libvips, Pillow, djpeg.
set -euo pipefail
cd "$(dirname "$0")/.."

WORK=${SW_BENCH_DIR:-${TMPDIR:-/tmp}/sw-job-bench}
RUNS=${RUNS:-3}
ONLY=${SW_BENCH_ONLY:-12mp 24mp scaling}
PYTHON=/usr/bin/python3
CORES=$(nproc)
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
OUT=$WORK/out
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
SW_CLI=$(realpath "$SW_CLI")

# --- the photographs: photograph-like detail (fractal, gradients, grain) ---------------------
# make_photos FOLDER COUNT WIDTH HEIGHT
make_photos() {
  mkdir -p "$1"
  "$PYTHON" bench/make_photos.py "$@"
}

ensure_photos() {
  local folder=$1 count=$2 w=$3 h=$4 existing
  existing=$( (find "$folder" -maxdepth 1 -name 'photo_*.jpg' 2>/dev/null || true) | wc -l)
  if ((existing != count)); then
    echo "making $count photographs of $w x $h in $folder ..." >&2
    make_photos "$folder" "$count" "$w" "$h"
  fi
}

P12=$WORK/photos_12mp
P24=$WORK/photos_24mp
ensure_photos "$P12" 72 4000 3000
ensure_photos "$P24" 36 6000 4000

# Folders of n links to the 12 MP photographs (each used n / 72 times under its own name).
make_links() {
  local n=$1 folder=$WORK/links_$1
  [[ -d $folder && $(ls "$folder" | wc -l) -eq $n ]] && return
  rm -rf "$folder"
  mkdir -p "$folder"
  for ((i = 0; i < n; i++)); do
    ln -s "$P12/photo_$(printf %03d $((i % 72 + 1))).jpg" "$folder/link_$(printf %03d "$i").jpg"
  done
}

# --- measuring ---------------------------------------------------------------------------------
declare -A WALL CPU RSS
ORDER=()

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# once REPORT COMMAND...: one run under GNU time; prints "wall cpu rss_mib".
once() {
  local report=$1
  shift
  /usr/bin/time -v -o "$report" "$@" >/dev/null 2>"$report.stderr" ||
    { echo "failed: $*" >&2; cat "$report.stderr" >&2; return 1; }
  awk -F': ' '
    /User time/ { u = $2 } /System time/ { s = $2 } /Maximum resident/ { r = $2 }
    /Elapsed \(wall clock\)/ { n = split($2, p, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + p[i] }
    END { printf "%.3f %.3f %.1f\n", w, u + s, r / 1024 }' "$report"
}

# measure NAME COMMAND...: a warm-up, then RUNS timed runs; keeps the medians. Each run starts
# with an empty output folder $OUTDIR.
measure() {
  local name=$1
  shift
  local walls=() cpus=() rsss=() line
  for ((run = 0; run <= RUNS; run++)); do
    rm -rf "$OUTDIR" && mkdir -p "$OUTDIR"
    line=$(once "$WORK/time_$name.txt" "$@")
    ((run == 0)) && continue
    read -r w c r <<<"$line"
    walls+=("$w") cpus+=("$c") rsss+=("$r")
  done
  WALL[$name]=$(printf '%s\n' "${walls[@]}" | median)
  CPU[$name]=$(printf '%s\n' "${cpus[@]}" | median)
  RSS[$name]=$(printf '%s\n' "${rsss[@]}" | median)
  ORDER+=("$name")
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
# check NAME VALUE LIMIT: "VALUE (target <= LIMIT: met|missed)"
check() { awk -v n="$1" -v v="$2" -v l="$3" 'BEGIN { printf "%-58s %6.2f  (target <= %s: %s)\n", n, v, l, (v <= l ? "met" : "MISSED") }'; }

# The same page everywhere: 1920 x 1080, white, 6 x 6 cells of 311 x 171 (spacing 6, margins
# 12), the file name under each picture, JPEG quality 80, one file per page.
CELL=311x171
HINT=622x342

# Pillow: draft() lets libjpeg decode at the smallest scale that still covers the cell.
PILLOW_SCRIPT=$WORK/pillow_sheet.py
cat >"$PILLOW_SCRIPT" <<'EOF'
import sys, os
from multiprocessing import Pool
from PIL import Image, ImageDraw, ImageFont
folder, out, procs = sys.argv[1], sys.argv[2], int(sys.argv[3])
CW, CH, SP, MG, TEXT = 311, 171, 6, 12, 14
def thumb(path):
    im = Image.open(path)
    im.draft('RGB', (CW, CH - TEXT))
    im = im.convert('RGB')
    im.thumbnail((CW, CH - TEXT), Image.Resampling.BILINEAR)
    return os.path.basename(path), im.size, im.tobytes()
files = sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith('.jpg'))
if procs > 1:
    with Pool(procs) as pool:
        thumbs = pool.map(thumb, files, chunksize=2)
else:
    thumbs = list(map(thumb, files))
font = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 11)
for p in range(0, len(thumbs), 36):
    page = Image.new('RGB', (1920, 1080), 'white')
    draw = ImageDraw.Draw(page)
    for k, (name, size, data) in enumerate(thumbs[p:p + 36]):
        x = MG + (k % 6) * (CW + SP)
        y = MG + (k // 6) * (CH + SP)
        im = Image.frombytes('RGB', size, data)
        page.paste(im, (x + (CW - size[0]) // 2, y + (CH - TEXT - size[1]) // 2))
        draw.text((x + CW // 2, y + CH - TEXT), name, fill='black', font=font, anchor='ma')
    page.save(os.path.join(out, 'sheet_%d.jpg' % (p // 36 + 1)), quality=80)
EOF

# libvips: shrink-on-load thumbnails, then one arrayjoin per page, padded to the page.
VIPS_SCRIPT=$WORK/vips_sheet.sh
cat >"$VIPS_SCRIPT" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
folder=$1 out=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
vipsthumbnail "$folder"/*.jpg --size 311x171 -o "$tmp/%s.v"
mapfile -t thumbs < <(ls "$tmp"/*.v | sort)
for ((p = 0; p < ${#thumbs[@]}; p += 36)); do
  vips arrayjoin "${thumbs[*]:p:36}" "$tmp/page.v" --across 6 --shim 6 --halign centre \
    --valign centre --hspacing 317 --vspacing 177 --background 255
  vips gravity "$tmp/page.v" "$out/sheet_$((p / 36 + 1)).jpg[Q=80]" centre 1920 1080 \
    --background 255
done
EOF
chmod +x "$VIPS_SCRIPT"

# GraphicsMagick's and ImageMagick's montage write pages of their own size; they are padded
# to 1920 x 1080 on the way out, in the same pipe.
gm_sheet() {  # gm_sheet FOLDER OUT THREADS
  OMP_NUM_THREADS=$3 gm montage -limit threads "$3" -font "$FONT" -pointsize 11 -label '%f' \
    -geometry "$CELL+3+3" -tile 6x6 -background white -size "$HINT" "$1/*.jpg" miff:- |
    OMP_NUM_THREADS=$3 gm convert -limit threads "$3" - -background white -gravity center \
      -extent 1920x1080 -quality 80 +adjoin "$2/sheet_%d.jpg"
}
im_sheet() {  # im_sheet FOLDER OUT
  montage -define jpeg:size=$HINT -font "$FONT" -pointsize 11 -label '%f' \
    -geometry "$CELL+3+3" -tile 6x6 -background white "$1/*.jpg[$CELL]" miff:- |
    convert - -background white -gravity center -extent 1920x1080 -quality 80 \
      +adjoin "$2/sheet_%d.jpg"
}
djpeg_all() {  # djpeg_all FOLDER PROCESSES [djpeg options]
  local folder=$1 procs=$2
  shift 2
  find "$folder" -maxdepth 1 -name '*.jpg' -print0 |
    xargs -0 -P "$procs" -n 1 djpeg "$@" -outfile /dev/null
}
export -f gm_sheet im_sheet djpeg_all
export FONT CELL HINT

# run_corpus LABEL FOLDER
run_corpus() {
  local label=$1 folder=$2
  OUTDIR=$OUT/$label
  measure "${label}_sheetwright_default" "$SW_CLI" sheet "$folder" -q -o "$OUTDIR/ContactSheet.jpg"
  measure "${label}_sheetwright_fast" "$SW_CLI" sheet "$folder" -q --fast -o "$OUTDIR/ContactSheet.jpg"
  measure "${label}_sheetwright_default_jobs1" "$SW_CLI" sheet "$folder" -q --jobs 1 \
    -o "$OUTDIR/ContactSheet.jpg"
  measure "${label}_sheetwright_fast_jobs1" "$SW_CLI" sheet "$folder" -q --fast --jobs 1 \
    -o "$OUTDIR/ContactSheet.jpg"
  measure "${label}_gm_montage_1thread" bash -c 'gm_sheet "$0" "$1" 1' "$folder" "$OUTDIR"
  measure "${label}_gm_montage_allcores" bash -c 'gm_sheet "$0" "$1" "$2"' "$folder" "$OUTDIR" "$CORES"
  measure "${label}_im_montage_hint" bash -c 'im_sheet "$0" "$1"' "$folder" "$OUTDIR"
  measure "${label}_pillow_1process" "$PYTHON" "$PILLOW_SCRIPT" "$folder" "$OUTDIR" 1
  measure "${label}_pillow_allcores" "$PYTHON" "$PILLOW_SCRIPT" "$folder" "$OUTDIR" "$CORES"
  measure "${label}_libvips" "$VIPS_SCRIPT" "$folder" "$OUTDIR"
  measure "${label}_djpeg_full_allcores" bash -c 'djpeg_all "$0" "$1"' "$folder" "$CORES"
  measure "${label}_djpeg_eighth_allcores" bash -c 'djpeg_all "$0" "$1" -scale 1/8' "$folder" "$CORES"
  measure "${label}_djpeg_full_1core" bash -c 'djpeg_all "$0" 1' "$folder"
  measure "${label}_djpeg_eighth_1core" bash -c 'djpeg_all "$0" 1 -scale 1/8' "$folder"
}

# report_corpus LABEL DESCRIPTION
report_corpus() {
  local l=$1
  echo
  echo "== $2, $CORES cores, medians of $RUNS runs after a warm-up =="
  printf '%-34s %9s %9s %11s\n' command "wall (s)" "CPU (s)" "peak (MiB)"
  for name in "${ORDER[@]}"; do
    [[ $name == "${l}"_* ]] || continue
    printf '%-34s %9.2f %9.2f %11.0f\n' "${name#"${l}"_}" "${WALL[$name]}" "${CPU[$name]}" "${RSS[$name]}"
  done
  local fastest=""
  for name in "${ORDER[@]}"; do
    [[ $name == "${l}"_* ]] || continue
    # The pool of Pillow processes is ours, not one of the tools the targets name; it is compared
    # on its own line below.
    case ${name#"${l}"_} in sheetwright_* | djpeg_* | pillow_allcores) continue ;; esac
    if [[ -z $fastest ]] || awk -v a="${WALL[$name]}" -v b="${WALL[$fastest]}" 'BEGIN { exit !(a < b) }'; then
      fastest=$name
    fi
  done
  echo "fastest other tool: ${fastest#"${l}"_}"
  local d=${l}_sheetwright_default f=${l}_sheetwright_fast
  check "default wall / fastest other" "$(ratio "${WALL[$d]}" "${WALL[$fastest]}")" 0.35
  check "default wall / djpeg full size, all cores" "$(ratio "${WALL[$d]}" "${WALL[${l}_djpeg_full_allcores]}")" 1.3
  check "--fast wall / fastest other" "$(ratio "${WALL[$f]}" "${WALL[$fastest]}")" 0.17
  printf '%-58s %6s  (for reference; draft() decodes at 1/8 as --fast does)\n' \
    "default wall / Pillow pool over all cores" "$(ratio "${WALL[$d]}" "${WALL[${l}_pillow_allcores]}")"
  printf '%-58s %6s\n' "--fast wall / Pillow pool over all cores" \
    "$(ratio "${WALL[$f]}" "${WALL[${l}_pillow_allcores]}")"
  check "--fast wall / djpeg -scale 1/8, all cores" "$(ratio "${WALL[$f]}" "${WALL[${l}_djpeg_eighth_allcores]}")" 1.2
  check "--jobs 1 default wall / djpeg full size, one core" \
    "$(ratio "${WALL[${d}_jobs1]}" "${WALL[${l}_djpeg_full_1core]}")" 1.2
  check "--jobs 1 --fast wall / djpeg -scale 1/8, one core" \
    "$(ratio "${WALL[${f}_jobs1]}" "${WALL[${l}_djpeg_eighth_1core]}")" 1.2
  check "default CPU / djpeg full size CPU" "$(ratio "${CPU[$d]}" "${CPU[${l}_djpeg_full_allcores]}")" 1.2
  check "default peak memory (MiB)" "${RSS[$d]}" 256
  check "--fast peak memory (MiB)" "${RSS[$f]}" 64
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ " $ONLY " == *" 12mp "* ]]; then
  run_corpus 12mp "$P12"
  report_corpus 12mp "72 JPEGs of 4000 x 3000 -> 2 pages"
fi
if [[ " $ONLY " == *" 24mp "* ]]; then
  run_corpus 24mp "$P24"
  report_corpus 24mp "36 JPEGs of 6000 x 4000 -> 1 page"
fi
if [[ " $ONLY " == *" scaling "* ]]; then
  echo
  echo "== peak memory and wall time by folder size (12 MP links; 24 MP: 36 photographs) =="
  printf '%-10s %14s %14s %14s %14s\n' pictures "default (MiB)" "default (s)" "--fast (MiB)" "--fast (s)"
  for n in 36 72 144 288; do
    make_links "$n"
    OUTDIR=$OUT/links_$n
    measure "n${n}_default" "$SW_CLI" sheet "$WORK/links_$n" -q -o "$OUTDIR/ContactSheet.jpg"
    measure "n${n}_fast" "$SW_CLI" sheet "$WORK/links_$n" -q --fast -o "$OUTDIR/ContactSheet.jpg"
    printf '%-10s %14.0f %14.2f %14.0f %14.2f\n' "$n x 12MP" "${RSS[n${n}_default]}" \
      "${WALL[n${n}_default]}" "${RSS[n${n}_fast]}" "${WALL[n${n}_fast]}"
  done
  if [[ -n ${RSS[24mp_sheetwright_default]:-} ]]; then
    printf '%-10s %14.0f %14.2f %14.0f %14.2f\n' "36 x 24MP" "${RSS[24mp_sheetwright_default]}" \
      "${WALL[24mp_sheetwright_default]}" "${RSS[24mp_sheetwright_fast]}" "${WALL[24mp_sheetwright_fast]}"
  fi
fi
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "the window's fill-to-all-displayed time: bench/window_bench (a -DSW_BENCH=ON build)"
