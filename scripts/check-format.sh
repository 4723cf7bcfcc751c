#!/usr/bin/env bash
# Fails when a C++ source or header differs from the style of .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
find src tests fuzz \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run -Werror
