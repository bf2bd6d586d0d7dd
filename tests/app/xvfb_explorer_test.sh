#!/usr/bin/env bash
# Runs the real explorer under a virtual X server of 800 x 600, as a user would:
# it starts and finishes its first plot, the "Zoom Out" pop-up is opened and
# "x4" pressed with the pointer, the new picture appears, Q ends it with status
# 0 and the menu file is written. Usage: xvfb_explorer_test.sh EXPLORER FONT OUTDIR
# (OUTDIR receives the screenshots; explorer.png shows the menus open).
# Exit 77 (skipped) only when the X tools are missing.
set -u
explorer="$1" font="$2" outdir="$3"
for tool in Xvfb xdotool import compare convert; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
xvfb_pid="" app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export SDL_AUDIODRIVER=dummy

fail() { echo "FAIL: $*"; [ -s "$work/err" ] && cat "$work/err"; exit 1; }
shot() { import -window root "$work/$1.png"; }
# The screen colour at (x, y) as RRGGBB.
colour() {
  convert "$work/$1.png" -crop "1x1+$2+$3" -depth 8 txt:- | tail -n1 |
    grep -o '#[0-9A-Fa-f]\{6\}' | tr -d '#' | tr a-f A-F
}
# Number of pixels that differ between two screenshots.
differ() { compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d' ' -f1; }

mkdir -p "$work/run"
cp "$font" "$work/run/font.dat"
(cd "$work/run" && exec "$explorer" >"$work/out" 2>"$work/err") &
app_pid=$!

# The first plot is done when a point near the set's edge has its colour; the
# whole view takes well under a second, the wait allows for a slow machine.
for _ in $(seq 150); do
  kill -0 "$app_pid" 2>/dev/null || fail "the explorer ended early"
  shot start
  [ "$(colour start 100 300)" != "000000" ] && break
  sleep 0.2
done
[ "$(colour start 100 300)" != "000000" ] || fail "no picture after 30 seconds"
sleep 0.5
shot start

# Rest the pointer on "Zoom Out" in the main menu, then on "x4" in its pop-up.
# The positions are those of the default menu tree with the shipped font.
xdotool mousemove 30 52
sleep 0.5
xdotool mousemove 75 68
sleep 0.5
shot menus
[ "$(differ start menus)" -gt 500 ] || fail "the Zoom Out pop-up did not open"
cp "$work/menus.png" "$outdir/explorer.png"

xdotool click 1
# The new picture: width 16 instead of 4, so the set shrinks to a quarter.
for _ in $(seq 150); do
  sleep 0.2
  xdotool mousemove 790 590
  shot zoomed
  [ "$(colour zoomed 100 300)" = "000000" ] && [ "$(differ start zoomed)" -gt 50000 ] && break
done
[ "$(differ start zoomed)" -gt 50000 ] || fail "no new picture after x4"
cp "$work/zoomed.png" "$outdir/explorer_zoomed_out.png"

window=$(xdotool search --name "Vremble Fractals" | head -n1)
[ -n "$window" ] || fail "no window titled Vremble Fractals"
xdotool windowfocus --sync "$window" key --window "$window" q
status=0
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "Q did not end the explorer"
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the explorer ended with status $status"
[ -s "$work/run/menu.dat" ] || fail "no menu file was written"
echo "PASS: started, plotted, zoomed out by 4 through the menus, quit with Q, saved the menus"
