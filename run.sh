#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tarnis from the runtime tree.
# Without arguments it starts two simulated measurers in comparison mode.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
cd "$BUILD_DIR/dist"
if [ $# -eq 0 ]; then
  set -- virtual --ref virtual
fi
exec ./tarnis "$@"
