#!/usr/bin/env bash
# Times opening the tag editor on files with a 4000 x 4000 JPEG cover and checks that opening and
# closing 50 editors gives its memory back. Usage: bench/editor/run.sh [BUILD-DIR]  (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
if [[ ! -d "$build" ]]; then
  cmake --preset release >/dev/null
fi
cmake --build "$build" --target bench_editor >/dev/null
corpus="${BEXO_CORPUS:-../shared/corpus}"
[[ -d "$corpus" ]] || corpus=/work/shared/corpus
"$build/bench_editor" "$(mktemp -d)" "$corpus"
