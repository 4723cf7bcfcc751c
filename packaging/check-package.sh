#!/usr/bin/env bash
# check-package.sh BUILD_DIR VERSION SOURCE_DIR
# Builds the Debian package, checks it with Debian's own tools (lintian without errors,
# desktop-file-validate, the MIME database), unpacks it into a temporary root and runs the
# installed commands from there with a temporary HOME: files and options must land in the user's
# folders and nothing may be written under the install folder.
set -euo pipefail
build=$(realpath "$1") version=$2 source=$(realpath "$3")

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --build "$build" --target package > /dev/null
deb=$build/tarnis_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no package $deb"

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnis-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

# --- Debian's checks ------------------------------------------------------------------------------
if ! lintian --fail-on error --tag-display-limit 0 "$deb" > "$work/lintian.txt" 2>&1; then
  cat "$work/lintian.txt"
  fail "lintian found errors"
fi
echo "lintian (no errors):"
sed 's/^/  /' "$work/lintian.txt"

depends=$(dpkg-deb -f "$deb" Depends)
for dep in libc6 libqt5widgets5 libqwt-qt5-6 libzip4 libinih1 libsndfile1 alsa-utils; do
  [[ $depends == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/tarnis.desktop"
grep -qx 'Exec=tarnis %f' "$root/usr/share/applications/tarnis.desktop" || fail "desktop entry does not pass %f"
mkdir -p "$work/mime"
cp -r "$root/usr/share/mime/packages" "$work/mime/"
update-mime-database "$work/mime" > /dev/null 2>&1
grep -q '^[0-9]*:application/x-tarnis-board:\*\.uzf$' "$work/mime/globs2" || fail "no *.uzf glob"
for size in 16 22 24 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/tarnis.png
  [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || fail "icon $icon"
done
for cmd in tarnis tarnis-board converter_zeph; do
  [ -x "$root/usr/bin/$cmd" ] || fail "$cmd is not on the PATH"
  zcat "$root/usr/share/man/man1/$cmd.1.gz" | grep -q "^\.TH \"\?${cmd^^}" || fail "man page of $cmd"
done
zcat "$root/usr/share/man/man1/tarnis.1.gz" | grep -q 'Tarnis\\-Files' || fail "man page of tarnis does not say where files go"

# --- The installed commands, from elsewhere, with a fresh HOME ---------------------------------
tree=$root/usr/lib/tarnis
home=$work/home cwd=$work/cwd
mkdir -p "$home" "$cwd" "$work/runtime" "$work/in"
chmod 700 "$work/runtime"
snapshot() { (cd "$tree" && find . -printf '%p %s %T@ %m\n' | sort); }
snapshot > "$work/tree.before"

run() {
  (cd "$cwd" && env -u TARNIS_DIST_DIR -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_DOCUMENTS_DIR \
     HOME="$home" XDG_RUNTIME_DIR="$work/runtime" "$@")
}

run "$root/usr/bin/tarnis-board" --help | grep -q '^Usage: tarnis-board' || fail "tarnis-board --help"
[ "$(run "$root/usr/bin/tarnis" --version)" = "$version" ] || fail "tarnis --version"
run "$root/usr/bin/tarnis" --help | grep -q 'Documents/Tarnis-Files' || fail "tarnis --help does not say where files go"
# The converter finds its schemas in the installed tree.
run "$root/usr/bin/converter_zeph" --source "$source/tests/data/boards/zeph_normal.json" \
    --destination "$work/in/converted.json" --validate "$tree/core/doc/veze.schema.json" > /dev/null
# A picture beside the document goes into the archive.
convert -size 400x300 xc:darkgreen "$work/in/converted.png"
run "$root/usr/bin/tarnis-board" convert "$work/in/converted.json" "$work/in/board.uzf" > /dev/null
run "$root/usr/bin/tarnis-board" validate "$work/in/board.uzf" | grep -q OK || fail "converted board does not validate"

# The program itself, offscreen, with the board as the desktop passes it.
set +e
run timeout -s TERM 6 env QT_QPA_PLATFORM=offscreen "$root/usr/bin/tarnis" "$work/in/board.uzf" \
  > "$work/tarnis.log" 2>&1
status=$?
set -e
[ $status -eq 124 ] || { cat "$work/tarnis.log"; fail "tarnis ended by itself with status $status"; }
if grep -qiE 'error|cannot|traceback' "$work/tarnis.log"; then cat "$work/tarnis.log"; fail "tarnis reported an error"; fi
[ -d "$home/Documents/Tarnis-Files" ] || fail "no files folder in the user's documents"
[ -d "$home/.config/tarnis" ] || fail "no options folder in the user's configuration"

# Under a real display: the title says the measurers are simulated, the board window shows the
# loaded board, and a screenshot (Ctrl+P) and the board (Ctrl+Shift+S), each saved with Enter in
# the proposed place, land in the user's folder.
cat > "$work/display.sh" <<'EOF'
set -u
"$@" > "$WORK/display.log" 2>&1 & pid=$!
find_window() { for _ in $(seq 1 300); do w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1); [ -n "$w" ] && { echo "$w"; return 0; }; sleep 0.1; done; return 1; }
# save KEYS DIALOG-TITLE FILE-GLOB: the command's dialog answered with Enter, until the file is there.
save() {
  for _ in 1 2 3; do
    xdotool windowfocus --sync "$main" > /dev/null 2>&1; sleep 0.5
    xdotool key --window "$main" "$1"
    dialog=$(find_window "$2") || continue
    xdotool windowfocus --sync "$dialog" > /dev/null 2>&1; sleep 0.5
    xdotool key Return
    for _ in $(seq 1 50); do compgen -G "$3" > /dev/null && return 0; sleep 0.1; done
  done
  return 1
}
main=$(find_window 'Tarnis [0-9]') || { echo "no main window"; cat "$WORK/display.log"; kill $pid; exit 1; }
xdotool getwindowname "$main" > "$WORK/title"
find_window '^Tarnis - Board$' > /dev/null && echo shown > "$WORK/board-window"
save ctrl+p 'Сохранить ВАХ' "$HOME/Documents/Tarnis-Files/Screenshot/tarnis_*.png"
save ctrl+shift+s 'Сохранить плату' "$HOME/Documents/Tarnis-Files/Reference/board.uzf"
sleep 0.5
kill $pid; wait $pid 2> /dev/null; true
EOF
run env -u QT_QPA_PLATFORM WORK="$work" xvfb-run -a -s "-screen 0 1400x900x24" bash "$work/display.sh" "$root/usr/bin/tarnis" "$work/in/board.uzf"
grep -q 'симулированные измерители' "$work/title" || fail "title without the simulated measurers: $(cat "$work/title")"
[ -f "$work/board-window" ] || fail "the board window did not show the board"
ls "$home/Documents/Tarnis-Files/Screenshot/"tarnis_*.png > /dev/null 2>&1 || { cat "$work/display.log"; fail "no screenshot in the user's folder"; }
run "$root/usr/bin/tarnis-board" validate "$home/Documents/Tarnis-Files/Reference/board.uzf" | grep -q OK ||
  { cat "$work/display.log"; fail "no board saved in the user's folder"; }

snapshot > "$work/tree.after"
diff "$work/tree.before" "$work/tree.after" || fail "something was written under the install folder"
[ -z "$(ls -A "$cwd")" ] || fail "something was written into the working directory: $(ls -A "$cwd")"
echo "package $deb: checked"
