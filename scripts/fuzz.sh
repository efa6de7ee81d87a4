#!/usr/bin/env bash
# scripts/fuzz.sh [FORMAT] [SECONDS] [JOBS]
# Builds the libFuzzer target (clang, build-fuzz/) when needed and fuzzes each format of
# tests/fuzz/formats (or FORMAT alone; "all" for every one) for SECONDS (default 120) with JOBS
# processes (default 1), each format with its own corpus in build-fuzz/corpus/FORMAT, seeded
# on first use. Prints executions, coverage and crashes per format; crashing inputs are kept in
# build-fuzz/crashes/FORMAT. Exits non-zero when any format crashed.
set -euo pipefail
cd "$(dirname "$0")/.."
FORMAT=${1:-all}
SECONDS_PER_FORMAT=${2:-120}
JOBS=${3:-1}
# SW_FUZZ_RUNS=N: N inputs per format with a fixed seed in one process instead of SECONDS in fork
# mode, so that a run gives the same result every time (CI's smoke run).
RUNS=${SW_FUZZ_RUNS:-}
BUILD=${SW_FUZZ_BUILD_DIR:-build-fuzz}

formats=()
while read -r name _; do
  [[ -z $name || $name == \#* ]] && continue
  if [[ $FORMAT == all || $FORMAT == "$name" ]]; then formats+=("$name"); fi
done <tests/fuzz/formats
if ((${#formats[@]} == 0)); then
  echo "fuzz.sh: no format $FORMAT in tests/fuzz/formats" >&2
  exit 2
fi

if [[ ! -f $BUILD/build.ninja ]]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSW_FUZZ=ON -DSW_BUILD_APP=OFF -DSW_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --target load_fuzz -j "$(nproc)" >/dev/null
fuzzer=$BUILD/tests/fuzz/load_fuzz

failed=0
printf '%-8s %12s %8s %8s %20s\n' format executions cov ft oom/timeout/crash
for f in "${formats[@]}"; do
  corpus=$BUILD/corpus/$f
  crashes=$BUILD/crashes/$f
  log=$BUILD/fuzz-$f.log
  mkdir -p "$crashes"
  if [[ ! -d $corpus || -z $(ls -A "$corpus") ]]; then
    tests/fuzz/seed_corpus.sh "$corpus" "$f" >/dev/null
  fi
  stamp=$(mktemp)
  status=0
  limits=(-max_len=65536 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=600
    -artifact_prefix="$crashes/")
  if [[ -n $RUNS ]]; then
    # A fixed seed and count: the same build and seeds give the same inputs every time.
    SW_FUZZ_FORMAT=$f "$fuzzer" -seed=1 -runs="$RUNS" "${limits[@]}" "$corpus" >"$log" 2>&1 ||
      status=$?
  else
    # Fork mode goes on after a crash, a timeout or an allocation over the limit, and counts them.
    SW_FUZZ_FORMAT=$f "$fuzzer" -fork="$JOBS" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -max_total_time="$SECONDS_PER_FORMAT" "${limits[@]}" "$corpus" >"$log" 2>&1 || status=$?
  fi
  # libFuzzer's last status line: "#EXECS: cov: C ft: F corp: ... oom/timeout/crash: O/T/K ..."
  # in fork mode, "#EXECS DONE cov: C ft: F ..." otherwise.
  last=$(grep -E '^#[0-9]+(: |[[:space:]]+[A-Z]+[[:space:]]+)cov: ' "$log" | tail -n 1 || true)
  if [[ $last =~ ^#([0-9]+):\ cov:\ ([0-9]+)\ ft:\ ([0-9]+).*oom/timeout/crash:\ ([0-9/]+) ]]; then
    printf '%-8s %12s %8s %8s %20s\n' "$f" "${BASH_REMATCH[@]:1:4}"
  elif [[ $last =~ ^#([0-9]+)[[:space:]]+[A-Z]+[[:space:]]+cov:\ ([0-9]+)\ ft:\ ([0-9]+) ]]; then
    printf '%-8s %12s %8s %8s %20s\n' "$f" "${BASH_REMATCH[@]:1:3}" "exit $status"
    if ((status != 0)); then failed=1; fi
  else
    echo "fuzz.sh: $f: no statistics from libFuzzer (exit status $status); end of $log:" >&2
    tail -n 30 "$log" >&2
    failed=1
  fi
  found=$(find "$crashes" -type f -newer "$stamp")
  rm -f "$stamp"
  if [[ -n $found ]]; then
    echo "fuzz.sh: $f: inputs that failed (see $log):" >&2
    echo "$found" >&2
    failed=1
  fi
done
exit "$failed"
