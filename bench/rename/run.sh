#!/usr/bin/env bash
# Renames a 10,000-file tree built from the corpus with `bexo-tag rename --preset 1`, warm, and
# reports files per second. Each run renames a fresh hard-linked copy of the tree (the same inodes,
# so the page cache stays warm); the copy is made outside the timing.
# Usage: bench/rename/run.sh [BEXO-TAG]   (default: build/release/bexo-tag)
set -euo pipefail
cd "$(dirname "$0")/../.."
tool="${1:-build/release/bexo-tag}"
source bench/corpus-tree.sh
bench_tool "$tool"
corpus="$(bench_corpus)"
work="$(mktemp -d)"
home="$(mktemp -d)"
trap 'rm -rf "$work" "$home"' EXIT
make_corpus_tree "$corpus" "$work/master"
export BEXO_HOME="$home"
run() { # N: renames a fresh copy, prints the seconds taken
  rm -rf "$work/run"
  cp -al "$work/master" "$work/run"
  mapfile -t files < <(find "$work/run" -type f | sort)
  local start end
  start=$(date +%s.%N)
  "$tool" rename --preset 1 "${files[@]}" >"$work/out.txt" 2>"$work/err.txt" || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
run >/dev/null  # warm the page cache
best=""
for i in 1 2 3; do
  t=$(run)
  if [[ -z "$best" ]] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
done
printf 'files: 10000\n%s\nby status: %s\n' "$(tail -1 "$work/err.txt")" \
  "$(cut -f1 "$work/out.txt" | sort | uniq -c | tr -s ' ' | tr '\n' ',' | sed 's/,$//')"
printf 'best of 3 warm runs: %.3f s\nfiles per second: %.0f\n' "$best" "$(echo "10000 / $best" | bc -l)"
