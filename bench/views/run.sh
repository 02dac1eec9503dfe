#!/usr/bin/env bash
# The dump of a 16 MiB picture frame: `bexo-tag frames dump` (all 1,048,580 lines to a pipe) and the
# frame explorer from selecting the frame to showing its first lines; warm, best and median.
# Usage: bench/views/run.sh [BUILD-DIR]   (default: build/release; RUNS=5)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
runs="${RUNS:-5}"
source bench/corpus-tree.sh
bench_build "$build" bexo-tag bench_views_window
corpus="$(bench_corpus)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
file="$work/big-picture.mp3"
# An ID3v2.3 tag with one APIC frame of 16 MiB of picture bytes, in front of a corpus file's audio.
python3 - "$corpus/p09-mpeg1-l3-notags.mp3" "$file" <<'PY'
import struct, sys
audio = open(sys.argv[1], "rb").read()
picture = bytes((i * 7 + (i >> 11)) & 0xFF for i in range(1 << 16)) * 256  # 16 MiB
data = b"\x00image/jpeg\x00\x03big\x00" + picture
frame = b"APIC" + struct.pack(">I", len(data)) + b"\x00\x00" + data
size = len(frame)
syncsafe = bytes(((size >> s) & 0x7F) for s in (21, 14, 7, 0))
open(sys.argv[2], "wb").write(b"ID3\x03\x00\x00" + syncsafe + frame + audio)
PY
"$build/bexo-tag" frames dump 1 "$file" >/dev/null  # warm the page cache
lines=$("$build/bexo-tag" frames dump 1 "$file" | wc -l)

echo "bexo-tag frames dump 1 (16 MiB frame, $lines lines) > /dev/null, $runs warm runs:"
walls=()
for (( i = 0; i < runs; i++ )); do
  out=$( { /usr/bin/time -f '%e %U %S %M' "$build/bexo-tag" frames dump 1 "$file" >/dev/null; } 2>&1 | tail -1)
  read -r wall user sys rss <<<"$out"
  walls+=("$wall")
  printf '  run %d: %s s wall, %s s user, %s s system, peak %s KB\n' "$((i + 1))" "$wall" "$user" "$sys" "$rss"
done
best=$(printf '%s\n' "${walls[@]}" | sort -g | head -1)
median=$(printf '%s\n' "${walls[@]}" | sort -g | sed -n "$(( (runs + 1) / 2 ))p")
echo "  best $best s, median $median s (goal < 0.5 s)"

echo "frame explorer, selecting the frame to its first lines shown, $runs runs in one process:"
"$build/bench_views_window" "$file" "$runs" | sed 's/^/  /'
