#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the desktop program need.
# Usage: scripts/install-deps.sh [--all]   (--all adds the Qt desktop packages)
set -euo pipefail

core_pkgs=(
  build-essential cmake ninja-build pkg-config git
  zlib1g-dev libssl-dev nlohmann-json3-dev
  googletest libgtest-dev libgmock-dev
  clang libclang-rt-14-dev flac ffmpeg
)
ui_pkgs=(
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libqt6opengl6-dev
  libgl-dev libzip-dev fonts-dejavu-core fonts-wqy-microhei xvfb
  qt6-qpa-plugins
)

want=("${core_pkgs[@]}")
if [[ "${1:-}" == "--all" || "${BEXO_WITH_UI:-1}" == "1" ]]; then
  want+=("${ui_pkgs[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
