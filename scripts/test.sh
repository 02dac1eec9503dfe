#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the dev build, bexo-tag's threads under
# ThreadSanitizer, then every test again under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

echo "== dev build"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

if [[ -x build/dev/bexo ]]; then
  echo "== Debian package (from the dev build; scripts/package.sh builds it from the release preset)"
  bash scripts/package.sh --build-dir build/dev --check
fi

if [[ "${BEXO_SKIP_TSAN:-0}" != "1" ]]; then
  echo "== tsan check"
  bash scripts/tsan-check.sh
fi

if [[ "${BEXO_SKIP_ASAN:-0}" != "1" ]]; then
  echo "== asan build"
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset asan -j "$jobs"
fi
