#!/usr/bin/env bash
# sheetwright-cli info of a 1000-page TIFF (every directory read, one line per page) beside
# libtiff's tiffinfo of the same file to /dev/null: whole processes, best of 5 runs each.
#
#   bench/tiff_info_bench.sh          build (Release) into build-bench, make the file once
#   SW_CLI=path/to/sheetwright-cli    use this binary instead of building one
set -euo pipefail
cd "$(dirname "$0")/.."

WORK=${SW_BENCH_DIR:-${TMPDIR:-/tmp}/sw-tiff-info-bench}
FILE=$WORK/pages1000.tif
mkdir -p "$WORK"
if [[ -z ${SW_CLI:-} ]]; then
  BUILD=build-bench
  if [[ ! -f $BUILD/build.ninja ]]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSW_BENCH=ON >"$WORK/build.log" 2>&1 ||
      { cat "$WORK/build.log" >&2; exit 1; }
  fi
  cmake --build "$BUILD" -j 4 --target sheetwright-cli >"$WORK/build.log" 2>&1 ||
    { cat "$WORK/build.log" >&2; exit 1; }
  SW_CLI=$BUILD/cli/sheetwright-cli
fi

if [[ ! -f $FILE ]]; then
  # 1000 pages of 64 x 48 with a description and resolution each: the directories dominate.
  /usr/bin/python3 - "$FILE" <<'PY'
import sys
from PIL import Image, TiffImagePlugin
pages = [Image.new('RGB', (64, 48), (i % 256, 50, 100)) for i in range(1000)]
info = TiffImagePlugin.ImageFileDirectory_v2()
info[270] = 'page description'
pages[0].save(sys.argv[1], save_all=True, append_images=pages[1:], tiffinfo=info, dpi=(300, 300))
PY
fi

best() {
  local best=999999
  for _ in 1 2 3 4 5; do
    local start end ms
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    ((ms < best)) && best=$ms
  done
  echo "$best"
}

lines=$("$SW_CLI" info "$FILE" | grep -c '^  page ')
ours=$(best "$SW_CLI" info "$FILE")
theirs=$(best tiffinfo "$FILE")
echo "1000-page TIFF ($(stat -c %s "$FILE") bytes), $lines page lines"
printf '%-28s %6s ms\n' "sheetwright-cli info" "$ours" "tiffinfo" "$theirs"
awk -v a="$ours" -v b="$theirs" 'BEGIN { if (b > 0) printf "ratio ours/tiffinfo: %.2f\n", a / b }'
