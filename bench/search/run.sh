#!/usr/bin/env bash
# Finds files by artist in a 10,000-file tree built from the corpus, with `bexo-tag find` and with the
# search window's search, warm; reports files per second (best and median) and per CPU second.
# Usage: bench/search/run.sh [BUILD-DIR]   (default: build/release; RUNS=5)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
runs="${RUNS:-5}"
source bench/corpus-tree.sh
bench_build "$build" bexo-tag bench_search_window
corpus="$(bench_corpus)"
tree="$(mktemp -d)"
home="$(mktemp -d)"
trap 'rm -rf "$tree" "$home"' EXIT
# 10,000 files: the corpus copied over 100 folders of about 100 files each.
make_corpus_tree "$corpus" "$tree"
export BEXO_HOME="$home" HOME="$home"
artist="αλέξης κωνσταντίνου"
matches=$("$build/bexo-tag" find --where "artist=$artist" "$tree" | wc -l)
"$build/bexo-tag" find --where "artist=$artist" "$tree" >/dev/null  # warm the page cache

echo "bexo-tag find --where artist=… over 10,000 files ($matches matches), $runs warm runs:"
walls=()
cpus=()
for (( i = 0; i < runs; i++ )); do
  out=$( { /usr/bin/time -f '%e %U %S' "$build/bexo-tag" find --where "artist=$artist" "$tree" >/dev/null; } 2>&1 | tail -1)
  read -r wall user sys <<<"$out"
  walls+=("$wall")
  cpus+=("$(echo "$user + $sys" | bc -l)")
  printf '  run %d: %s s wall, %s s user, %s s system\n' "$((i + 1))" "$wall" "$user" "$sys"
done
best=$(printf '%s\n' "${walls[@]}" | sort -g | head -1)
median=$(printf '%s\n' "${walls[@]}" | sort -g | sed -n "$(( (runs + 1) / 2 ))p")
cpu=$(printf '%s\n' "${cpus[@]}" | sort -g | sed -n "$(( (runs + 1) / 2 ))p")
printf '  files per second: best %.0f, median %.0f; per CPU second (median): %.0f\n' \
  "$(echo "10000 / $best" | bc -l)" "$(echo "10000 / $median" | bc -l)" "$(echo "10000 / $cpu" | bc -l)"

echo "search window over the same tree, $runs warm runs in one process:"
"$build/bench_search_window" "$tree" "$artist" "$runs" | sed 's/^/  /'
