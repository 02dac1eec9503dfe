#!/usr/bin/env bash
# bexo-tag reads and edits files on several threads, each with a tag set of its own; the library keeps
# no state that two tag sets share. This builds bexo-tag under ThreadSanitizer and runs `show` and
# `edit` with four threads over three copies of every corpus file: any data race fails the check, and
# the threads' output must be the one-thread output.
set -euo pipefail
cd "$(dirname "$0")/.."
corpus="${BEXO_CORPUS:-$PWD/../shared/corpus}"
[[ -d "$corpus" ]] || corpus=/work/shared/corpus
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
tool=build/tsan/bexo-tag

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
files=()
for copy in 1 2 3; do
  mkdir -p "$scratch/$copy"
  for f in "$corpus"/p*; do
    [[ -f $f ]] || continue
    cp "$f" "$scratch/$copy/"
    chmod u+w "$scratch/$copy/$(basename "$f")"
    files+=("$scratch/$copy/$(basename "$f")")
  done
done
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
status=0
"$tool" show --json --jobs 1 "${files[@]}" >"$scratch/one.json" || true
"$tool" show --json --jobs 4 "${files[@]}" >"$scratch/four.json" || status=$?
if ((status == 66)); then echo "tsan-check: a data race in show (above)" >&2; exit 1; fi
cmp "$scratch/one.json" "$scratch/four.json" || { echo "tsan-check: show printed otherwise on four threads" >&2; exit 1; }
"$tool" show --jobs 4 "${files[@]}" >/dev/null || status=$?
if ((status == 66)); then echo "tsan-check: a data race in show (above)" >&2; exit 1; fi
status=0
"$tool" edit --jobs 4 --set "TITLE=Ночь — 夜" --add "ARTIST=Second" "${files[@]}" >/dev/null || status=$?
if ((status == 66)); then echo "tsan-check: a data race in edit (above)" >&2; exit 1; fi
echo "tsan-check: show and edit of ${#files[@]} files on four threads, no data race"
