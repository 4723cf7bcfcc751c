#!/usr/bin/env bash
# A probe held still on a good part in the real window under Xvfb: the still_probe program (built
# with the benchmarks) runs the window with two virtual measurers under the same part through
# every voltage x sensitivity x frequency option, each of PARTS (default resistor,capacitor,diode,
# open) for SECONDS (default 60), reading the score label after every shown curve set; SHARDS
# displays (default 6) share the combinations. Prints the table of all of them and ends with status 1 when any score
# was shown red. Pictures of the window at the highest score of each combination go to $SHOTS
# (default: a temporary folder, printed at the end).
# Usage: scripts/still-probe.sh [BUILD_DIR] [SECONDS] [SHARDS] [PARTS]   (needs xvfb)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath -m "${1:-$ROOT/build}")
SECONDS_EACH=${2:-60}
SHARDS=${3:-6}
PARTS=${4:-resistor,capacitor,diode,open}
PROGRAM="$BUILD_DIR/bench/still_probe"
[ -x "$PROGRAM" ] || { echo "still-probe: $PROGRAM is missing (cmake --build $BUILD_DIR --target still_probe)" >&2; exit 2; }
command -v xvfb-run >/dev/null || { echo "still-probe: xvfb-run is missing (apt-get install -y xvfb)" >&2; exit 2; }
WORK=$(mktemp -d)
SHOTS=$(realpath -m "${SHOTS:-$WORK/shots}")
mkdir -p "$SHOTS"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
for ((i = 0; i < SHARDS; i++)); do
  QT_QPA_PLATFORM=xcb TARNIS_DIST_DIR="$BUILD_DIR/dist" \
    xvfb-run -a -s "-screen 0 1400x900x24" "$PROGRAM" --seconds="$SECONDS_EACH" --shard="$i/$SHARDS" \
    --parts="$PARTS" --shots="$SHOTS" >"$WORK/shard$i.txt" 2>"$WORK/shard$i.log" &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=$?; done
pids=()
head -1 "$WORK/shard0.txt"
cat "$WORK"/shard*.txt | grep -v '^voltage\|^curve sets' | sort -k1,1V -k2,2 -k3,3V -k4,4
awk '/^curve sets/ {gsub(",", ""); sets += $3; red += $6} END {print "curve sets: " sets ", shown red: " red}' "$WORK"/shard*.txt
echo "pictures: $SHOTS"
exit "$status"
