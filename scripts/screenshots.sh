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
