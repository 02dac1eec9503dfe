#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the desktop program need.
# Usage: scripts/install-deps.sh [--all] [--bench] [--screenshots]
#   --all adds the Qt desktop packages; --bench adds the peers and tools bench/peers measures with;
#   --screenshots adds the window manager scripts/screenshots.sh draws the title bar with.
set -euo pipefail

core_pkgs=(
  build-essential cmake ninja-build pkg-config git
  zlib1g-dev libssl-dev nlohmann-json3-dev rapidjson-dev libzip-dev
  googletest libgtest-dev libgmock-dev
  clang libclang-rt-14-dev flac ffmpeg
  scdoc man-db
)
ui_pkgs=(
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libqt6opengl6-dev
  gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-libav
  libgl-dev fonts-dejavu-core fonts-wqy-microhei xvfb
  qt6-qpa-plugins
  desktop-file-utils appstream lintian
)
bench_pkgs=(libtag1-dev python3-mutagen time valgrind)
shot_pkgs=(openbox x11-utils)

want=("${core_pkgs[@]}")
with_ui="${BEXO_WITH_UI:-1}"
for arg in "$@"; do
  case "$arg" in
    --all) with_ui=1 ;;
    --bench) want+=("${bench_pkgs[@]}") ;;
    --screenshots) want+=("${shot_pkgs[@]}") ;;
  esac
done
if [[ "$with_ui" == "1" ]]; then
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
