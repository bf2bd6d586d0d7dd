#!/usr/bin/env bash
# Runs the SDL window probe under a virtual X server and checks, from outside,
# what a user would see and do: the colours on the screen where the frame buffer
# puts them (a swapped byte order shows here), the pointer where the program put
# it, and a key, typed characters and a click arriving in frame-buffer pixels.
# Exit 77 (skipped) only when the X tools are missing.
set -u
probe="$1"
for tool in Xvfb xdotool import convert; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

SCREEN_W=1024 SCREEN_H=768
work=$(mktemp -d)
xvfb_pid=""
probe_pid=""
cleanup() {
  [ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 ${SCREEN_W}x${SCREEN_H}x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ ! -s "$work/display" ]; then
  echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
# No audio or other devices are wanted; the window is all that is tested.
export SDL_AUDIODRIVER=dummy

failures=0
fail() { echo "FAIL ($run): $*"; failures=$((failures + 1)); }

# Starts the probe with the given arguments and waits for its READY line.
start_probe() {
  "$probe" "$@" >"$work/out" 2>"$work/err" &
  probe_pid=$!
  for _ in $(seq 100); do grep -q '^READY' "$work/out" && return 0; sleep 0.1; done
  fail "no READY line"; cat "$work/err"; return 1
}

# Waits for the probe to end; it must end with status 0.
finish_probe() {
  local status=0
  for _ in $(seq 100); do kill -0 "$probe_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$probe_pid" 2>/dev/null; then fail "probe did not end"; kill "$probe_pid"; fi
  wait "$probe_pid" || status=$?
  probe_pid=""
  [ "$status" -eq 0 ] || fail "probe ended with status $status"
  [ -s "$work/err" ] && { echo "probe stderr:"; cat "$work/err"; }
}

# The screen colour at (x, y) as RRGGBB.
screen_colour() {
  convert "$work/shot.png" -crop "1x1+$1+$2" -depth 8 txt:- | tail -n1 | grep -o '#[0-9A-Fa-f]\{6\}' | tr -d '#' | tr a-f A-F
}

# Screen position of frame-buffer pixel (x, y) of a w x h frame scaled to fit, centred.
to_screen() {
  awk -v x="$1" -v y="$2" -v w="$3" -v h="$4" -v sw=$SCREEN_W -v sh=$SCREEN_H 'BEGIN {
    s = sw / w; if (sh / h < s) s = sh / h
    ox = (sw - w * s) / 2; oy = (sh - h * s) / 2
    printf "%d %d\n", ox + (x + 0.5) * s, oy + (y + 0.5) * s }'
}

check_run() {
  run="$*"
  start_probe "$@" || return
  read -r _ w h bpp < <(grep '^READY' "$work/out")
  echo "run $run: frame ${w}x${h}, $bpp bytes per pixel"
  sleep 0.3
  # The pointer was put on frame pixel (w / 8, h / 8): within a screen pixel of its middle.
  read -r sx sy < <(to_screen $(( w / 8 )) $(( h / 8 )) "$w" "$h")
  eval "$(xdotool getmouselocation --shell)"
  echo "  pointer at ($X, $Y), frame pixel middle at ($sx, $sy)"
  if [ $(( (X - sx) * (X - sx) + (Y - sy) * (Y - sy) )) -gt 2 ]; then
    fail "pointer at ($X, $Y), not near ($sx, $sy)"
  fi
  import -window root "$work/shot.png"
  # Bands: red, green, blue from left to right, checked in the middle of each.
  local expected=(FF0000 00FF00 0000FF) i
  for i in 0 1 2; do
    read -r sx sy < <(to_screen $(( (2 * i + 1) * w / 6 )) $(( h / 2 )) "$w" "$h")
    got=$(screen_colour "$sx" "$sy")
    [ "$got" = "${expected[$i]}" ] || fail "band $i at screen ($sx, $sy) is $got, not ${expected[$i]}"
  done
  # Outside the frame (letterbox bars, when the aspect differs) stays black.
  if [ $(( w * SCREEN_H )) -ne $(( h * SCREEN_W )) ]; then
    got=$(screen_colour 0 0)
    [ "$got" = "000000" ] || fail "the bar at (0, 0) is $got, not black"
  fi

  # Input: hold K (a key state and a typed 'k'), Ctrl+A (typed 1), Return (13),
  # three accented characters, then a left click on a known frame pixel, then Escape (27), which ends the probe.
  local cx=$(( w / 4 )) cy=$(( h / 3 ))
  read -r sx sy < <(to_screen "$cx" "$cy" "$w" "$h")
  xdotool mousemove "$sx" "$sy"
  sleep 0.2
  xdotool keydown k; sleep 0.3; xdotool keyup k
  xdotool key ctrl+a; sleep 0.1
  xdotool key Return; sleep 0.1
  xdotool type --delay 100 'é€ü'; sleep 0.1   # Latin-1 bytes; the euro sign is dropped
  xdotool mousedown 1; sleep 0.3; xdotool mouseup 1; sleep 0.1
  xdotool keydown Escape; sleep 0.3; xdotool keyup Escape
  finish_probe

  grep -qx 'KEY k' "$work/out" || fail "K was never seen down: $(grep '^KEY' "$work/out")"
  grep -qx 'TYPED 6b 01 0d e9 fc 1b' "$work/out" || fail "typed: $(grep '^TYPED' "$work/out"), not 6b 01 0d e9 fc 1b"
  grep -qx "CLICK $cx $cy" "$work/out" || fail "click: $(grep '^CLICK' "$work/out"), not $cx $cy"
}

check_run 800 600                 # start-up: 3 bytes tried first, else 4
check_run 800 600 640 400 4       # a change to 4 bytes and a wider aspect
check_run 800 600 640 400 3       # a change asking for 3 bytes: taken, or 4 after a refusal
check_run 800 600 40000 300 4     # too large at both depths: the old mode stays
grep -q '^READY 800 600 ' "$work/out" || fail "the refused size changed the mode"

# Without any display the start fails with the notice on standard error and status 1.
run="no display"
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$probe" 800 600 >"$work/out" 2>"$work/err" </dev/null
status=$?
[ "$status" -eq 1 ] || fail "ended with status $status, not 1"
grep -q "Oh sod it: Couldn't register window class" "$work/err" || fail "no notice on stderr: $(cat "$work/err")"
grep -q '^READY' "$work/out" && fail "a window was reported without a display"

if [ "$failures" -ne 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "all runs passed"
