#!/usr/bin/env bash
# ./run.sh [FOLDER] [sheet options]   contact sheets of FOLDER (default samples/) into out/
# ./run.sh --gui [FOLDER]             the window
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
BUILD=build-release
if [[ ! -f $BUILD/build.ninja ]]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD" -j "$(nproc)" >/dev/null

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
