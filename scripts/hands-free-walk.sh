#!/usr/bin/env bash
# Walks a four-point board in the real program under a virtual display on the stand-in instrument,
# first with keys only (writing the references, three samples at point 0, then a test run recorded
# with Space), then with "Автозапись" only (the probe touched and lifted, no key but the run's
# start), then adds samples at point 1 to show the learnt-tolerance ring at once and undoes one.
# The probe is moved by creating and removing trigger files: R (a 1 kOhm resistor), D (a diode),
# neither (the probe in the air). Screenshots go to $OUT (default: a new temporary folder).
# Usage: scripts/hands-free-walk.sh [BUILD_DIR]   (needs /work/shared/tools/drive: xvfb, xdotool,
# imagemagick, openbox)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath -m "${1:-$ROOT/build}")
DRIVE=${DRIVE:-/work/shared/tools/drive}
W=$(mktemp -d)
OUT=$(realpath -m "${OUT:-$(mktemp -d)}")
daemon=""
trap 'rm -f "$W/daemon-run"; [ -n "$daemon" ] && wait "$daemon" 2>/dev/null; rm -rf "$W"' EXIT

# A copy of the runtime tree: its files (runs, auto-saved options) stay in the temporary folder, and
# so does the recovery copy of the last walk's unsaved samples (the user's data folder is left alone).
cp -r "$BUILD_DIR/dist" "$W/dist"
export XDG_DATA_HOME="$W/data"
mkdir -p "$W/boards"
convert -size 500x350 xc:'#1e5a28' -fill '#c8a040' -draw "rectangle 60,60 140,100" \
  -draw "rectangle 200,60 280,100" -draw "rectangle 340,60 420,100" -draw "rectangle 200,220 280,260" \
  "$W/boards/walk.png"
cat > "$W/boards/walk.json" <<'EOF'
{"version": "1.1.1", "elements": [
 {"name": "R1", "pins": [{"x": 100.0, "y": 80.0, "iv_curves": []}]},
 {"name": "D1", "pins": [{"x": 240.0, "y": 80.0, "iv_curves": []}]},
 {"name": "R2", "pins": [{"x": 380.0, "y": 80.0, "iv_curves": []}]},
 {"name": "D2", "pins": [{"x": 240.0, "y": 240.0, "iv_curves": []}]}]}
EOF
touch "$W/probe"

# The probe: the stand-in reads "<port>.ctl" on every call.
touch "$W/daemon-run"
(
  last=""
  while [ -e "$W/daemon-run" ]; do
    if [ -e "$W/R" ]; then want="component = resistor"; elif [ -e "$W/D" ]; then want="component = diode"
    else want="component = open"; fi
    if [ "$want" != "$last" ]; then echo "$want" > "$W/probe.ctl.new"; mv "$W/probe.ctl.new" "$W/probe.ctl"; last=$want; fi
    sleep 0.05
  done
) &
daemon=$!

# Keys go to the main window; "click 1300 500" raises the board window for a screenshot.
point() { printf 'touch %s/%s\nsleep 1.5\nkey %s\nsleep 0.3\nrm %s/%s\nsleep 0.6\n' "$W" "$1" "$2" "$W" "$1"; }
{
  echo "sleep 5"; echo "key ctrl+2"; echo "sleep 1"
  printf 'touch %s/R\nsleep 1.5\nkey ctrl+Return\nsleep 0.8\nkey ctrl+shift+Return\nsleep 0.8\nkey ctrl+shift+Return\nsleep 0.3\nrm %s/R\nsleep 0.5\nkey Next\nsleep 0.5\n' "$W" "$W"
  for part in D R D; do point "$part" ctrl+Return; echo "key Next"; echo "sleep 0.5"; done
  echo "key ctrl+3"; echo "sleep 1"; echo "key ctrl+r"; echo "sleep 1.5"; echo "type SN-001"; echo "key Return"; echo "sleep 1"
  # point 2 gets a diode where a resistor belongs: a fault
  for part in R D D D; do point "$part" space; done
  echo "shot keys-walked"; echo "click 1300 500"; echo "sleep 0.5"; echo "shot keys-board"
  echo "key ctrl+e"; echo "sleep 1.5"
  echo "key ctrl+shift+s"; echo "sleep 1.5"; echo "key ctrl+a"; echo "type $W/boards/walked.uzf"; echo "key Return"; echo "sleep 1.5"
} > "$W/keys.steps"
(cd "$W/dist" && DRIVE_TITLE="Tarnis 1" "$DRIVE" "$W/keys" "$W/keys.steps" ./tarnis "com://$W/probe" "$W/boards/walk.json" >/dev/null)
cp "$W/keys/"*.png "$OUT/"

# Автозапись is kept with the options, as if switched on in an earlier session.
printf '[DEFAULT]\nauto_record = true\nsteady_time = 0.5\n\n' > "$W/dist/tarnis_settings_for_auto_save_and_read.ini"
{
  echo "sleep 5"; echo "key ctrl+r"; echo "sleep 1.5"; echo "type SN-002"; echo "key Return"; echo "sleep 1.5"
  # point 0 held 2.5 s: recorded once; point 2 is touched for a resistor, point 3 a resistor on a diode
  printf 'touch %s/R\nsleep 2.5\nrm %s/R\nsleep 0.8\n' "$W" "$W"
  for part in D R R; do printf 'touch %s/%s\nsleep 1.5\nrm %s/%s\nsleep 0.8\n' "$W" "$part" "$W" "$part"; done
  echo "shot auto-walked"; echo "click 1300 500"; echo "sleep 0.5"; echo "shot auto-board"
  echo "key ctrl+e"; echo "sleep 1"
} > "$W/auto.steps"
(cd "$W/dist" && DRIVE_TITLE="Tarnis 1" "$DRIVE" "$W/auto" "$W/auto.steps" ./tarnis "com://$W/probe" "$W/boards/walked.uzf" >/dev/null)
cp "$W/auto/"*.png "$OUT/"

{
  echo "sleep 5"; echo "key ctrl+2"; echo "sleep 0.8"; echo "key Next"; echo "sleep 0.8"
  printf 'touch %s/D\nsleep 1.5\nkey ctrl+shift+Return\nsleep 0.8\nkey ctrl+shift+Return\nsleep 0.3\n' "$W"
  echo "click 1300 500"; echo "sleep 0.5"; echo "shot ring-at-once"
  echo "key ctrl+z"; echo "sleep 0.3"; echo "click 1300 500"; echo "sleep 0.5"; echo "shot ring-undone"
  echo "rm $W/D"
} > "$W/ring.steps"
(cd "$W/dist" && DRIVE_TITLE="Tarnis 1" "$DRIVE" "$W/ring" "$W/ring.steps" ./tarnis "com://$W/probe" "$W/boards/walked.uzf" >/dev/null)
cp "$W/ring/"*.png "$OUT/"
echo "$OUT"
