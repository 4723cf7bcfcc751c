#!/usr/bin/env bash
# Walks the real program under a virtual display as an operator would, with two simulated
# measurers: writing mode on a board photo, three points placed by right clicks, a reference
# with a comment at every point, save as, new board, load it back, testing mode. Screenshots of
# writing mode with the board window and of testing mode go to docs/ (or $OUT).
# Usage: scripts/operator-run.sh [BUILD_DIR]   (needs xvfb, xdotool, imagemagick)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath -m "${1:-$ROOT/build}")
OUT=$(realpath -m "${OUT:-$ROOT/docs}")
if [ -z "${TARNIS_UNDER_XVFB:-}" ]; then
  TARNIS_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1900x1000x24" "$0" "$BUILD_DIR"
fi
WORK=$(mktemp -d)
# The recovery copy and the recent boards in the walk's own folder: another instance's copy
# would otherwise be offered at the start.
export XDG_DATA_HOME="$WORK/data"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$WORK"' EXIT
convert -size 560x420 xc:'#1d5e2e' -fill '#c8a24a' -draw "rectangle 60,60 180,120" \
  -draw "rectangle 300,200 420,260" -fill '#222' -draw "rectangle 250,60 330,140" \
  -fill '#ddd' -draw "circle 100,300 110,300" -draw "circle 460,100 470,100" "$WORK/photo.png"

cd "$BUILD_DIR/dist"
./tarnis virtual --ref virtual &
pid=$!
sleep 4

# Screen positions of the main window's controls (the window sits at 50, 50, 1200 x 600).
click() { xdotool mousemove "$1" "$2" click "${3:-1}"; sleep "${4:-0.7}"; }
dialog_type() {  # dialog title, text typed into its file name field
  local wid; wid=$(xdotool search --sync --name "$1" | tail -1)
  xdotool mousemove --window "$wid" 40 40
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  sleep 0.5; xdotool type --delay 30 "$2"; sleep 0.3; xdotool key Return; sleep 1.2
}
board_window() { xdotool search --name "Tarnis - Board" | head -1; }

click 111 91                                # "Запись": writing mode
click 405 91                                # board image
dialog_type "Открыть изображение платы" "$WORK/photo.png"
bw=$(board_window); xdotool windowmove "$bw" 1270 50; sleep 1
for p in "150 200" "330 260" "420 420"; do  # three points by right clicks on the photo
  set -- $p; xdotool mousemove --window "$bw" "$1" "$2" click 3; sleep 0.6
done
for i in 0 1 2 3; do                        # go to the point, comment, store the reference
  click 1038 91; xdotool key ctrl+a; xdotool type "$i"; xdotool key Return; sleep 0.8
  click 250 586; xdotool key ctrl+a; xdotool type "TP$i"; sleep 0.3
  click 511 91 1 1.0
done
import -window root -crop 1880x630+0+40 "$OUT/mode_write.png"
click 365 91                                # save as
dialog_type "Сохранить плату" "$WORK/plan"
click 267 91                                # new board
dialog_type "Создать новую плату" "$WORK/empty"
click 300 91                                # load the plan back
dialog_type "Открыть плату" "$WORK/plan.uzf"
bw=$(board_window); xdotool windowmove "$bw" 1270 50; sleep 0.5
click 144 91                                # "Тестирование": testing mode
click 1140 91 1 1.5                         # next point
import -window root -crop 1880x630+0+40 "$OUT/mode_test.png"
ls "$WORK"
echo "screenshots: $OUT/mode_write.png $OUT/mode_test.png"
