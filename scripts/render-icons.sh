#!/usr/bin/env bash
# Renders the PNG sizes of the application icon from its SVG (data/icons/org.bexo.Bexo.svg). The PNGs
# are kept in the repository, so building needs no SVG renderer; run this after changing the SVG
# (needs rsvg-convert, Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 48 128 256; do
  mkdir -p "$size"
  rsvg-convert --width "$size" --height "$size" org.bexo.Bexo.svg --output "$size/org.bexo.Bexo.png"
done
