#!/usr/bin/env bash
# Saves one field into 2,000 corpus copies with `bexo-tag batch-edit --set genre=...`, warm, and
# reports files per second. Each run edits a fresh copy of the files (made outside the timing, so
# they are in the page cache); files whose tags have room are written in place, the others rewritten.
# By default the files are copies of the corpus files written in place (SET=all: every corpus file,
# most of which are then rewritten whole, each rewrite synced before it replaces its file).
# Usage: [SET=inplace|all] bench/batch/run.sh [BEXO-TAG] [N]   (default: build/release/bexo-tag, 2000)
set -euo pipefail
cd "$(dirname "$0")/../.."
tool="${1:-build/release/bexo-tag}"
count="${2:-2000}"
source bench/corpus-tree.sh
bench_tool "$tool"
corpus="$(bench_corpus)"
work="$(mktemp -d)"
home="$(mktemp -d)"
trap 'rm -rf "$work" "$home"' EXIT
export BEXO_HOME="$home"
# The corpus files whose new genre fits in their tag's room: a probe copy of each is edited once,
# and a file that keeps its inode was written in place (a rewrite renames a new file over it).
mkdir -p "$work/inplace" "$work/probe"
for f in "$corpus"/*; do
  [[ -f $f && $f != *.md && $f != *.json ]] || continue
  probe="$work/probe/$(basename "$f")"
  cp "$f" "$probe"
  chmod u+w "$probe"
  before=$(stat -c %i "$probe")
  "$tool" batch-edit --set genre=Ambient "$probe" >/dev/null 2>&1 || true
  if [[ $(stat -c %i "$probe") == "$before" ]]; then cp "$f" "$work/inplace/"; fi
done
set_name="${SET:-inplace}"
if [[ $set_name == all ]]; then make_corpus_tree "$corpus" "$work/master" "$count"; else make_corpus_tree "$work/inplace" "$work/master" "$count"; fi
chmod -R u+w "$work/master"
run() { # prints the seconds taken
  rm -rf "$work/run"
  cp -r "$work/master" "$work/run"
  mapfile -t files < <(find "$work/run" -type f | sort)
  cat "${files[@]}" >/dev/null
  local start end
  start=$(date +%s.%N)
  "$tool" batch-edit --set genre=Ambient "${files[@]}" >"$work/out.txt" 2>"$work/err.txt" || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
run >/dev/null
best=""
for i in 1 2 3; do
  t=$(run)
  if [[ -z "$best" ]] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
done
printf 'set: %s (%s corpus files written in place)\nfiles: %s\n%s\nby status: %s\n' "$set_name" \
  "$(ls "$work/inplace" | wc -l)" "$count" "$(tail -1 "$work/err.txt")" \
  "$(cut -f1 "$work/out.txt" | sort | uniq -c | tr -s ' ' | tr '\n' ',' | sed 's/,$//')"
printf 'best of 3 warm runs: %.3f s\nfiles per second: %.0f\n' "$best" "$(echo "$count / $best" | bc -l)"
