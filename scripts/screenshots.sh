#!/usr/bin/env bash
# Pictures of the program's windows with the whole test corpus loaded, drawn off screen.
# Usage: scripts/screenshots.sh [OUT-DIR]   (default: build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshots}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
if [[ ! -x build/dev/bexo ]]; then
  cmake --preset dev >/dev/null
  cmake --build build/dev --target bexo
fi
corpus="${BEXO_CORPUS:-../shared/corpus}"
[[ -d "$corpus" ]] || corpus=/work/shared/corpus
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
BEXO_HOME="$home" QT_QPA_PLATFORM=offscreen BEXO_SCREENSHOTS="$out" build/dev/bexo "$corpus"
ls -1 "$out"/*.png
