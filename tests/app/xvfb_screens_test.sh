#!/usr/bin/env bash
# Runs the real explorer on a virtual 3840 x 2160 screen: it starts as it always
# has (the 800 x 600 frame scaled to the screen), F9 gives the screen's own
# size with the menus at scale 2, whose region (the main menu with a pop-up
# open) is the 1920 x 1080 explorer's, at scale 1, enlarged twice, pixel for
# pixel, while the fractal has its full resolution; F9 goes back, F11 makes a
# window whose frame follows its size, F11 again the full screen, and Q ends it.
# Usage: xvfb_screens_test.sh EXPLORER FONT OUTDIR (OUTDIR receives
# explorer_3840x2160.png, half size in 255 colours, and explorer_3840x2160_menus.png, a crop at
# full size). Every step waits for what it expects to see, with a generous
# limit. Exit 77 (skipped) only when the X tools are missing.
set -u
explorer="$1" font="$2" outdir="$3"
. "$(dirname "$0")/../support/xvfb.sh"
require_tools Xvfb xdotool import compare convert

LIMIT=90   # seconds any one wait may take
work=$(mktemp -d)
xvfb_pid="" app_pid=""
trap cleanup EXIT

# Number of pixels that are not black in the region WxH+X+Y of a screenshot.
lit_in() { convert "$work/$1.png" -crop "$2" +repage -fill white +opaque black -format '%[fx:round(mean*w*h)]' info:; }

# Starts the explorer on a new virtual screen of W x H.
start_explorer() {
  rm -f "$work/last.png" "$work/display"
  start_xvfb "$1" "$2"
  mkdir -p "$work/run"
  rm -f "$work/run/menu.dat"
  cp "$font" "$work/run/font.dat"
  (cd "$work/run" && exec "$explorer" >"$work/out" 2>"$work/err") &
  app_pid=$!
}
window_id() { xdotool search --name "Vremble Fractals" | head -n1; }
key() { xdotool windowfocus --sync "$(window_id)" key --window "$(window_id)" "$1"; }
quit_explorer() {
  key q
  wait_until app_gone || fail "Q did not end the explorer"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "the explorer ended with status $status"
  stop "$xvfb_pid"
  xvfb_pid=""
}
geometry() { xdotool getwindowgeometry "$(window_id)" | awk '/Geometry/ { print $2 }'; }
has_geometry() { [ "$(geometry)" = "$1" ]; }

# The screen's own size with the menus open: the pointer rests on "Zoom Out"
# (menu units (30, 52), frame pixels times the scale), so its pop-up opens.
# The frame then reaches the screen's left edge (the glow around the set's
# tip), and the pop-up is open (a box of menu grey right of the main menu).
own_size_with_menus() {
  local name="$1" scale="$2" bar="$3"
  key F9
  xdotool mousemove $((30 * scale + scale - 1)) $((52 * scale + scale - 1))
  own_shown() { more_than "$(lit_in last "$bar")" 100 && more_than "$(lit_in last $((60 * scale))x$((60 * scale))+$((70 * scale))+$((40 * scale)))" $((100 * scale * scale)); }
  wait_until settled "$name" own_shown || fail "$name: no picture at the screen's own size with the pop-up open"
}

# The reference: 1920 x 1080, its own size, menus at scale 1.
start_explorer 1920 1080
first_picture() { more_than "$(lit_in start1 1440x1080+240+0)" 10000; }
wait_until settled start1 first_picture || fail "no first picture at 1920x1080"
own_size_with_menus own1 1 240x1080+0+0
cp "$work/own1.png" "$work/reference.png"
quit_explorer

start_explorer 3840 2160
# The start: the 800 x 600 frame scaled 3.6 times, with black bars on either side.
start_shown() { more_than "$(lit_in last 2880x2160+480+0)" 10000 && [ "$(lit_in last 480x2160+0+0)" = 0 ]; }
wait_until settled start start_shown || fail "no start-up picture scaled to 3840x2160 with bars"
own_size_with_menus own2 2 480x2160+0+0

# The menus' region: the box of the look's outline grey (0x414141) in the reference
# (the main menu and the pop-up), twice as large on the 4K screen.
box=$(convert "$work/reference.png" -crop 480x360+0+0 +repage -fill black +opaque '#414141' -format '%@' info:)
read -r bw bh bx by < <(echo "$box" | tr 'x+' '  ')
[ "$bw" -gt 50 ] && [ "$bh" -gt 50 ] || fail "no menus found in the reference (box $box)"
convert "$work/reference.png" -crop "${bw}x${bh}+${bx}+${by}" +repage -sample 200% "$work/menus1x2.png"
convert "$work/own2.png" -crop "$((2 * bw))x$((2 * bh))+$((2 * bx))+$((2 * by))" +repage "$work/menus2.png"
[ "$(differ menus1x2 menus2)" = 0 ] ||
  fail "the menus at scale 2 differ from the scale-1 ones enlarged in $(differ menus1x2 menus2) pixels"
# The fractal is not the 1920 x 1080 one enlarged: it has the screen's own pixels.
convert "$work/reference.png" -sample 200% "$work/reference2.png"
more_than "$(differ reference2 own2)" 100000 || fail "the fractal at 3840x2160 is the 1920x1080 one enlarged"
convert "$work/own2.png" -resize 50% -colors 255 "PNG8:$outdir/explorer_3840x2160.png"
convert "$work/own2.png" -crop 1200x800+0+0 +repage "$outdir/explorer_3840x2160_menus.png"

# Back to the 800 x 600 frame, then a window of that size in the middle.
xdotool mousemove 3839 2159
key F9
wait_until settled back start_shown || fail "F9 did not give the 800x600 frame back"
key F11
LIMIT=30 wait_until has_geometry 800x600 || fail "F11: a window of $(geometry), not 800x600"
in_window() { more_than "$(lit_in last 800x600+1520+780)" 10000 && [ "$(lit_in last 1500x2160+0+0)" = 0 ]; }
wait_until settled window in_window || fail "F11: no 800x600 window in the middle of the screen"
# Resized, the window's frame follows, pixel for pixel: its right part now shows picture.
xdotool windowsize "$(window_id)" 1200 900
LIMIT=30 wait_until has_geometry 1200x900 || fail "the window was not resized"
read -r wx wy < <(xdotool getwindowgeometry "$(window_id)" | awk '/Position/ { split($2, p, ","); print p[1], p[2] }')
# The strip below the old window's frame: plane y from 0.5 to 1.5, with the set's top in it.
grown() { more_than "$(lit_in last 1200x300+$wx+$((wy + 600)))" 1000; }
wait_until settled grown grown || fail "the frame did not follow the window's size"
key F11
LIMIT=30 wait_until has_geometry 3840x2160 || fail "F11 again: $(geometry), not the whole screen"
wait_until settled full start_shown || fail "F11 again: not the 800x600 frame scaled to the screen"
quit_explorer
[ -s "$work/run/menu.dat" ] || fail "no menu file was written"
echo "PASS: 3840x2160 at its own size with menus at scale 2, back, a window that the frame follows, full screen again"
