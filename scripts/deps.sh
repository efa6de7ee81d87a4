#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the tools need.
# Idempotent: apt is called only when something is missing, and then once.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation2
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libopenjp2-7-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-pil imagemagick libjpeg-turbo-progs giflib-tools libgif-dev
  xvfb xauth x11-utils
)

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
