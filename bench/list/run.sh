#!/usr/bin/env bash
# Opens a 10,000-file tree built from the corpus into the list with `bexo-tag list`, warm, and reports
# files per second and memory per listed file.
# Usage: bench/list/run.sh [BEXO-TAG]   (default: build/release/bexo-tag)
set -euo pipefail
cd "$(dirname "$0")/../.."
tool="${1:-build/release/bexo-tag}"
source bench/corpus-tree.sh
bench_tool "$tool"
corpus="$(bench_corpus)"
tree="$(mktemp -d)"
home="$(mktemp -d)"
trap 'rm -rf "$tree" "$home"' EXIT
# 10,000 files: the corpus copied over 100 folders of about 100 files each.
make_corpus_tree "$corpus" "$tree"
export BEXO_HOME="$home"
# Warm the page cache.
"$tool" list "$tree" >/dev/null
"$tool" list "$tree" >/dev/null
best=""
for i in 1 2 3; do
  start=$(date +%s.%N)
  "$tool" list "$tree" >/dev/null
  end=$(date +%s.%N)
  t=$(echo "$end - $start" | bc -l)
  if [[ -z "$best" ]] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
done
# Peak memory of a whole run, and of a run over 32 files, so the per-file share excludes the start-up.
peak_all=$( { /usr/bin/time -f '%M' "$tool" list "$tree" >/dev/null; } 2>&1 | tail -1)
peak_one=$( { /usr/bin/time -f '%M' "$tool" list "$corpus" >/dev/null; } 2>&1 | tail -1)
printf 'files: 10000\nbest of 3 warm runs: %.3f s\nfiles per second: %.0f\n' "$best" "$(echo "10000 / $best" | bc -l)"
printf 'peak RSS: %s KB (32 files: %s KB)\nmemory per listed file: %.2f KB\n' "$peak_all" "$peak_one" \
  "$(echo "($peak_all - $peak_one) / (10000 - 32)" | bc -l)"
