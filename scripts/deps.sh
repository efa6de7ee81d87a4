#!/usr/bin/env bash
# scripts/deps.sh [GROUP...]   installs the Debian packages that are missing
#   (no group)   what the programs need to build and run (./run.sh)
#   test         that, plus the test, lint, fuzz and benchmark tools (./test.sh, .ci/run, bench/)
# Idempotent: apt is called only when something is missing, and then once.
set -euo pipefail

BUILD=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation2
  libpango1.0-dev fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libopenjp2-7-dev
  libwebp-dev libheif-dev libraw-dev liblcms2-dev
)
# clang and its sanitizer and fuzzer runtimes (libclang-rt-14-dev, which --no-install-recommends
# leaves out) build the fuzz target; the independent decoders and encoders make and check the
# codecs' test files; libtiff-dev only builds the TIFF coders' benchmark reference.
TEST=(
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-pil imagemagick libjpeg-turbo-progs libgif-dev
  xvfb xauth x11-utils
  clang libclang-rt-14-dev clang-format clang-tidy
  giflib-tools libtiff-tools netpbm ghostscript poppler-utils webp libheif-examples
  libopenjp2-tools libraw-bin icc-profiles-free graphicsmagick libvips-tools
  libtiff-dev
)

PACKAGES=("${BUILD[@]}")
for group in "$@"; do
  case $group in
    test | bench) PACKAGES+=("${TEST[@]}") ;;
    *)
      echo "deps.sh: unknown group '$group' (known: test)" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "deps.sh: installing ${missing[*]}" >&2
SUDO=()
if [[ $(id -u) -ne 0 ]]; then
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
