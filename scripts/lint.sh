#!/usr/bin/env bash
# scripts/lint.sh [BASE]
# clang-format (check only) and clang-tidy's bug-prone checks (.clang-tidy) over the C++ files of
# the tree, or over those changed since the commit BASE (committed or not, and new files).
# clang-tidy reads the compile commands of $SW_LINT_BUILD (default build/, configured here when
# missing). Prints each finding once and a count per file; exits 1 when there is any.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${SW_LINT_BUILD:-build}
JOBS=${SW_LINT_JOBS:-$(nproc)}
BASE=${1:-}

is_cxx() { grep -E '\.(cpp|h)$' || true; }
if [[ -n $BASE ]]; then
  files=$( { git diff --name-only --diff-filter=d "$BASE" --; git ls-files --others --exclude-standard; } |
    is_cxx | sort -u)
else
  files=$(git ls-files | is_cxx)
fi
if [[ -z $files ]]; then
  echo "lint.sh: no C++ file to check"
  exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '%s\n' $files >"$tmp/files"

echo "lint.sh: clang-format on $(wc -l <"$tmp/files") files"
xargs -P "$JOBS" -n 20 clang-format --dry-run <"$tmp/files" 2>"$tmp/format.log" || true
# One line per place: "file:line:col: warning: code should be clang-formatted [-Wclang-format-violations]".
grep -E '^[^ ].*: (warning|error): ' "$tmp/format.log" | sed "s|^$ROOT/||" | sort -u >"$tmp/findings" || true

if [[ ! -f $BUILD/compile_commands.json ]]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# The window's sources include what moc generates.
mapfile -t autogen < <(ninja -C "$BUILD" -t targets all | grep -oE '^[A-Za-z0-9_]+_autogen:' | tr -d :)
if ((${#autogen[@]})); then cmake --build "$BUILD" --target "${autogen[@]}" >/dev/null; fi

# Translation units: the listed .cpp files the build compiles, and the listed headers by themselves.
python3 - "$BUILD/compile_commands.json" "$ROOT" "$tmp/files" >"$tmp/units" <<'PY'
import json, os, sys
db, root, listed = sys.argv[1], sys.argv[2], sys.argv[3]
wanted = set(open(listed).read().split())
compiled = {os.path.relpath(e["file"], root) for e in json.load(open(db))}
for f in sorted(wanted):
    if f.endswith(".h") or f in compiled:
        print(f)
PY
echo "lint.sh: clang-tidy on $(wc -l <"$tmp/units") translation units ($JOBS at a time)"
folders=$(sed 's|/.*||' "$tmp/files" | grep -v '\.' | sort -u | paste -sd'|')
# GCC's options that clang does not know (-Wno-restrict) are no finding.
xargs -P "$JOBS" -n 4 clang-tidy -p "$BUILD" --quiet --header-filter="^$ROOT/($folders)/" \
  --extra-arg=-Wno-unknown-warning-option <"$tmp/units" >"$tmp/tidy.log" 2>"$tmp/tidy.err" || true
# Findings in the listed files only (a changed file's includes are not its author's).
grep -E '^/.*: (warning|error): ' "$tmp/tidy.log" | sed "s|^$ROOT/||" | sort -u |
  awk -F: 'NR == FNR { listed[$0] = 1; next } $1 in listed' "$tmp/files" - >>"$tmp/findings" || true

# clang 14 cannot parse some valid C++20 (a lambda capturing a structured binding); GCC builds
# the code, so such a file is named but not counted.
grep -F '[clang-diagnostic-error]' "$tmp/findings" | cut -d: -f1 | sort -u |
  sed 's/^/lint.sh: clang could not parse (not counted): /' || true
sed -i '/\[clang-diagnostic-error\]$/d' "$tmp/findings"
if [[ ! -s $tmp/findings ]]; then
  echo "lint.sh: no findings"
  exit 0
fi
sort -u -o "$tmp/findings" "$tmp/findings"
cat "$tmp/findings"
echo
echo "lint.sh: findings per file:"
cut -d: -f1 "$tmp/findings" | sort | uniq -c | sort -rn
exit 1
