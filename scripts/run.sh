#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
# Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
if [[ -x build/release/bexo ]]; then
  exec build/release/bexo "$@"
fi
# Until the desktop program is built, the command-line tool stands in.
if [[ $# -eq 0 ]]; then set -- --help; fi
exec build/release/bexo-tag "$@"
