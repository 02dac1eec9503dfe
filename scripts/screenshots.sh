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

# The main window in a real window manager, for its title bar and icon (the off-screen pictures
# have no frame): Xvfb with openbox, grabbed by ffmpeg. Skipped when those are missing
# (scripts/install-deps.sh --screenshots installs them).
if command -v Xvfb >/dev/null && command -v openbox >/dev/null && command -v xprop >/dev/null; then
  started=()
  trap 'kill "${started[@]}" 2>/dev/null; rm -rf "$home"' EXIT
  exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null)
  started+=($!)
  read -r display <&3
  export DISPLAY=:$display
  openbox >/dev/null 2>&1 &
  started+=($!)
  BEXO_HOME="$home" build/dev/bexo "$corpus" >/dev/null 2>&1 &
  started+=($!)
  # The main window: the first normal window the window manager lists (the splash comes first).
  client=""
  for _ in $(seq 100); do
    for w in $(xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o '0x[0-9a-f]*' || true); do
      if xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q NORMAL; then client=$w; fi
    done
    [[ -n $client ]] && break
    sleep 0.2
  done
  sleep 3 # the list fills and the window settles
  ffmpeg -loglevel error -y -f x11grab -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 "$out/window-frame.png"
  if [[ -n $client ]]; then
    x=$(xwininfo -id "$client" | sed -n 's/.*Absolute upper-left X: *//p')
    y=$(xwininfo -id "$client" | sed -n 's/.*Absolute upper-left Y: *//p')
    # The title bar's left end, four times enlarged.
    ffmpeg -loglevel error -y -f x11grab -video_size 300x44 -i "$DISPLAY+$((x > 4 ? x - 4 : 0)),$((y > 30 ? y - 30 : 0))" \
      -frames:v 1 -vf scale=iw*4:ih*4:flags=neighbor "$out/title-bar-icon.png"
    echo "window class: $(xprop -id "$client" WM_CLASS)"
  fi
else
  echo "screenshots: Xvfb, openbox or xprop missing: no picture of the title bar (scripts/install-deps.sh --screenshots)"
fi
