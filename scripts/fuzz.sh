#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 60) with the reference audio files and the saved
# regression inputs as seeds. Findings land in build/fuzz/findings/<target>/.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
corpus=${BEXO_CORPUS_DIR:-$(cd .. && pwd)/shared/corpus}
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for f in fuzz/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
status=0
for t in "${targets[@]}"; do
  work=build/fuzz/work/$t
  findings=build/fuzz/findings/$t
  mkdir -p "$work" "$findings" "fuzz/regressions/$t"
  echo "== fuzz_$t for ${seconds}s"
  if ! ./build/fuzz/fuzz_"$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
       -artifact_prefix="$findings/" "$work" "fuzz/regressions/$t" "$corpus" 2>&1 | tail -n 5; then
    status=1
  fi
  if compgen -G "$findings/*" >/dev/null; then
    echo "fuzz_$t: findings in $findings"
    status=1
  fi
done
exit $status
