#!/usr/bin/env bash
# The duplicate scan over N files (default 100,000): `bexo-tag duplicates --by name,size` and
# `--by md5`, and the duplicates manager's own scan (off screen, "Start" to lists shown), warm.
# The tree: small files (0.5-4 KiB) and a few large sparse ones, a quarter of the names repeated in
# another folder (most with the same bytes, some look-alikes differing in the last byte, some hard
# links), and symbolic links.
# Usage: bench/duplicates/run.sh [N] [BUILD-DIR]   (default build: build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
n="${1:-100000}"
build="${2:-build/release}"
if [[ ! -x "$build/bexo-tag" || ! -x "$build/bench_duplicates_window" ]]; then
  cmake --preset release >/dev/null
  cmake --build "$build" --target bexo-tag bench_duplicates_window
fi
tree="$(mktemp -d)"
home="$(mktemp -d)"
trap 'rm -rf "$tree" "$home"' EXIT
export BEXO_HOME="$home" XDG_DATA_HOME="$home/data"

python3 - "$tree" "$n" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
folders = max(1, n // 100)
def body(i):
    size = 512 + (i * 7919) % 3584
    seed = (i * 2654435761) & 0xffffffff
    return (seed.to_bytes(4, "little") * (size // 4 + 1))[:size]
for d in range(folders):
    os.makedirs(f"{root}/d{d:04}", exist_ok=True)
sparse = set()
for i in range(n):
    path = f"{root}/d{i % folders:04}/t{i:06}.mp3"
    if i % 4 == 3:
        src = f"{root}/d{(i - 1) % folders:04}/t{i - 1:06}.mp3"
        path = f"{root}/d{i % folders:04}/t{i - 1:06}.mp3"
        if (i // 4) % 10 == 1:
            os.link(src, path)                    # the same file by a second name: listed once
            continue
        if i - 1 in sparse:                       # the twin of a large sparse file
            with open(path, "wb") as f:
                f.truncate(4 << 20)
            continue
        data = open(src, "rb").read()
        if (i // 4) % 10 == 2:
            data = data[:-1] + bytes([data[-1] ^ 1])  # a look-alike
        open(path, "wb").write(data)
        continue
    if i % 500 == 2:                              # a large sparse file; its twin follows
        with open(path, "wb") as f:
            f.truncate(4 << 20)
        sparse.add(i)
        continue
    open(path, "wb").write(body(i))
    if i % 50 == 1:
        os.symlink(path, f"{root}/d{i % folders:04}/s{i:06}.mp3")
PY
files=$(find "$tree" -type f | wc -l)
echo "tree: $files files ($(du -sh "$tree" | cut -f1) on disk) in $(find "$tree" -mindepth 1 -type d | wc -l) folders"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# time_runs RUNS COMMAND...: the median wall time and the median CPU time (user + system) of RUNS
# warm runs, after one run that warms the page cache.
time_runs() {
  local runs=$1; shift
  "$@" >/dev/null 2>&1 || true
  local out; out=$(mktemp)
  for ((r = 0; r < runs; r++)); do
    /usr/bin/time -f '%e %U %S' -o "$out" -a "$@" >/dev/null 2>&1 || true
  done
  echo "$(awk '{print $1}' "$out" | median) $(awk '{print $2 + $3}' "$out" | median)"
  rm -f "$out"
}
read -r w_ns c_ns < <(time_runs 5 "$build/bexo-tag" duplicates --by name,size "$tree")
read -r w_md5 c_md5 < <(time_runs 3 "$build/bexo-tag" duplicates --by md5 "$tree")
read -r w_bytes c_bytes < <(time_runs 3 "$build/bexo-tag" duplicates --by bytes "$tree")
read -r w_win c_win < <(time_runs 3 "$build/bench_duplicates_window" "$tree" name,size)
read -r w_winmd5 c_winmd5 < <(time_runs 3 "$build/bench_duplicates_window" "$tree" md5)
groups=$("$build/bexo-tag" duplicates --json --by name,size "$tree" | python3 -c 'import json,sys; d=json.load(sys.stdin); print(d["scanned"], len(d["groups"]), sum(len(g["files"]) for g in d["groups"]))')
md5groups=$("$build/bexo-tag" duplicates --json --by md5 "$tree" | python3 -c 'import json,sys; d=json.load(sys.stdin); print(len(d["groups"]))')
echo "median of warm runs: wall seconds, CPU seconds (user + system)"
printf 'bexo-tag duplicates --by name,size: %.3f s, %.3f s CPU (scanned, groups, files in groups: %s)\n' "$w_ns" "$c_ns" "$groups"
printf 'bexo-tag duplicates --by md5:       %.3f s, %.3f s CPU (%s groups)\n' "$w_md5" "$c_md5" "$md5groups"
printf 'bexo-tag duplicates --by bytes:     %.3f s, %.3f s CPU\n' "$w_bytes" "$c_bytes"
printf 'window, name and size:              %.3f s, %.3f s CPU (process start to lists shown)\n' "$w_win" "$c_win"
printf 'window, MD5:                        %.3f s, %.3f s CPU\n' "$w_winmd5" "$c_winmd5"
"$build/bench_duplicates_window" "$tree" name,size 2>/dev/null
line=$("$build/bench_duplicates_window" "$tree" md5 2>/dev/null)
echo "$line"
read_bytes=$(echo "$line" | sed -E 's/.* ([0-9]+) bytes read/\1/')
printf 'md5 reading: %.0f MB/s (bytes read by the scan / median wall time of bexo-tag --by md5)\n' \
  "$(echo "$read_bytes / 1000000 / $w_md5" | bc -l)"
for r in 1 2 3; do "$build/bench_duplicates_window" "$tree" cancel 2>/dev/null; done
