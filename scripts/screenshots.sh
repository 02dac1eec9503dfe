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
server_pid=""
trap '[[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null; rm -rf "$home"' EXIT

# The web update asks a server on this machine: it publishes a newer version with news and sends
# half of the installer, then holds the connection, so the window is seen mid-download.
python3 - "$home/update-port" <<'PY' &
import hashlib, http.server, sys, time
installer = bytes((i * 7 + i // 251) % 256 for i in range(4 << 20))
news = ("*** BEXO 1.0.2 is out! ***\n\n"
        "- Folders of 100,000 files open faster.\n"
        "- The duplicates manager compares contents in the background.\n"
        "- Fixes for MP4 files with chapters.\n\n"
        "Thanks to everyone who reported problems.\n").encode()
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def send(self, body, length=None):
        self.send_response(200)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
    def do_GET(self):
        base = "http://127.0.0.1:%d" % self.server.server_address[1]
        url = base + "/dl/BEXO-setup-Flag_Platform.exe"
        if self.path == "/downloads/updates/BEXO/versionchk.cfg":
            sha = hashlib.sha256(installer).hexdigest()
            self.send(("1.0.2.9999\n30.5.2021\n%s\n%d\n%s\n%s\n" % (url, len(installer), url, sha)).encode())
        elif self.path == "/downloads/updates/BEXO/news.cfg":
            self.send(news)
        elif self.path == "/dl/BEXO-setup-x86.exe":
            self.send(installer[: len(installer) // 2], len(installer))
            time.sleep(120)
        else:
            self.send_error(404)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(sys.argv[1], "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
PY
server_pid=$!
for _ in $(seq 50); do [[ -s "$home/update-port" ]] && break; sleep 0.1; done
update_url="http://127.0.0.1:$(cat "$home/update-port")"

BEXO_HOME="$home" BEXO_UPDATE_URL="$update_url" QT_QPA_PLATFORM=offscreen BEXO_SCREENSHOTS="$out" build/dev/bexo "$corpus"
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
