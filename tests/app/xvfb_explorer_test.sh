#!/usr/bin/env bash
# Runs the real explorer under a virtual X server of 800 x 600, as a user would:
# it starts and finishes its first plot, the "Zoom Out" pop-up is opened and
# "x4" pressed with the pointer, the new picture appears, S saves it with its
# place (which the renderer, given, draws again from the file, pixel for
# pixel), a wheel notch zooms and a middle drag pans, Q ends it with status 0
# and the menu file is written.
# Usage: xvfb_explorer_test.sh EXPLORER FONT OUTDIR [RENDERER]
# (OUTDIR receives the screenshots; explorer.png shows the menus open).
# Every step waits for what it expects to see, with a generous limit, rather
# than for a fixed time, so a busy machine makes the run slower but not red.
# Exit 77 (skipped) only when the X tools are missing.
set -u
explorer="$1" font="$2" outdir="$3" renderer="${4:-}"
. "$(dirname "$0")/../support/xvfb.sh"
require_tools Xvfb xdotool import compare convert

LIMIT=60   # seconds any one wait may take
work=$(mktemp -d)
xvfb_pid="" app_pid=""
trap cleanup EXIT

start_xvfb 800 600

first_picture() { [ "$(colour start 100 300)" != "000000" ]; }
popup_open() { more_than "$(differ start popup)" 500; }
item_lit() { more_than "$(differ popup menus)" 0; }
zoomed_out() { [ "$(colour zoomed 100 300)" = "000000" ] && more_than "$(differ start zoomed)" 50000; }

mkdir -p "$work/run"
cp "$font" "$work/run/font.dat"
(cd "$work/run" && exec "$explorer" >"$work/out" 2>"$work/err") &
app_pid=$!

# The first plot is done when a point near the set's edge has its colour and
# the picture no longer changes.
wait_until settled start first_picture || fail "no finished picture after $LIMIT seconds"

# Rest the pointer on "Zoom Out" in the main menu, then on "x4" in its pop-up.
# The positions are those of the default menu tree with the shipped font.
xdotool mousemove 30 52
wait_until settled popup popup_open || fail "the Zoom Out pop-up did not open"
xdotool mousemove 75 68
wait_until settled menus item_lit || fail "x4 was not lit under the pointer"
cp "$work/menus.png" "$outdir/explorer.png"

xdotool click 1
# The new picture: width 16 instead of 4, so the set shrinks to a quarter.
xdotool mousemove 790 590
wait_until settled zoomed zoomed_out || fail "no new picture after x4"
cp "$work/zoomed.png" "$outdir/explorer_zoomed_out.png"

window=$(xdotool search --name "Vremble Fractals" | head -n1)
[ -n "$window" ] || fail "no window titled Vremble Fractals"
# S saves the picture in the working folder, with its place in it.
xdotool windowfocus --sync "$window" key --window "$window" s
saved_picture() { ls "$work/run"/vremble-*.png >/dev/null 2>&1; }
wait_until saved_picture || fail "S saved no picture"
saved=$(ls "$work/run"/vremble-*.png | head -n1)
if [ -n "$renderer" ]; then
  "$renderer" --from "$saved" -o "$work/from.png" >"$work/render_out" 2>&1 || fail "the renderer refused $saved: $(cat "$work/render_out")"
  grep -q "^800x600, double plot" "$work/render_out" || fail "the place read back is not the view: $(cat "$work/render_out")"
  [ "$(compare -metric AE "$saved" "$work/from.png" null: 2>&1 | cut -d' ' -f1)" = 0 ] ||
    fail "the renderer's picture from the saved place differs from the saved picture"
fi
# The wheel, one notch up at a point of the picture: zoomed in about it.
xdotool mousemove 400 300
wheeled() { more_than "$(differ zoomed wheeled)" 5000; }
xdotool click 4
wait_until settled wheeled wheeled || fail "no new picture after a wheel notch"
# A middle drag of 100 pixels to the left: the view moves, the picture with it.
xdotool mousedown 2 mousemove 300 300 mouseup 2
panned() { more_than "$(differ wheeled panned)" 5000; }
wait_until settled panned panned || fail "no new picture after a middle drag"
convert "$work/wheeled.png" -crop 600x350+150+200 +repage "$work/wheeled_part.png"
convert "$work/panned.png" -crop 600x350+50+200 +repage "$work/panned_part.png"
more_than 2000 "$(differ wheeled_part panned_part)" || fail "the picture did not move 100 pixels with the drag"
xdotool key --window "$window" q
wait_until app_gone || fail "Q did not end the explorer"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the explorer ended with status $status"
[ -s "$work/run/menu.dat" ] || fail "no menu file was written"
echo "PASS: started, plotted, zoomed out by 4 through the menus, saved the picture and its place with S, zoomed with the wheel, panned with a middle drag, quit with Q, saved the menus"
