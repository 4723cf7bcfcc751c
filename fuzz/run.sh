#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 300) in parallel, from a clang build folder.
# Usage: fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
seconds=${2:-300}
export TARNIS_DIST_DIR=$build/dist
export UBSAN_OPTIONS="suppressions=$here/ubsan.supp:print_stacktrace=1:halt_on_error=1"
mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts"
for pair in load_json:json load_uzf:uzf zeph:zeph; do
  name=${pair%%:*}; seeds=${pair##*:}
  mkdir -p "$build/fuzz-corpus/$name"
  "$build/dist/fuzz_$name" "$build/fuzz-corpus/$name" "$here/seeds/$seeds" -max_total_time="$seconds" \
    -rss_limit_mb=2048 -timeout=10 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$name-" >"$build/fuzz-$name.log" 2>&1 &
done
wait
grep -H "stat::number_of_executed_units" "$build"/fuzz-*.log || true
