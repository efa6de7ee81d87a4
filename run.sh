#!/usr/bin/env bash
# ./run.sh [FOLDER] [sheet options]   contact sheets of FOLDER (default samples/) into out/
# ./run.sh --gui [FOLDER]             the window
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
BUILD=build-release
# Quiet unless something fails: then the whole log.
quietly() {
  local log
  log=$(mktemp)
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
}
if [[ ! -f $BUILD/build.ninja ]]; then
  quietly cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSW_BUILD_TESTS=OFF
fi
quietly cmake --build "$BUILD" -j "$(nproc)"

if [[ ${1:-} == --gui ]]; then
  shift
  exec "$BUILD/app/sheetwright" "$@"
fi

FOLDER=samples
if [[ $# -gt 0 && ${1:0:1} != - ]]; then
  FOLDER=$1
  shift
fi
mkdir -p out
exec "$BUILD/cli/sheetwright-cli" sheet "$FOLDER" -o out/ContactSheet.jpg "$@"
