#!/usr/bin/env bash
# Runs the SDL window probe under a virtual X server and checks, from outside,
# what a user would see and do: the colours on the screen where the frame buffer
# puts them (a swapped byte order shows here), the pointer where the program put
# it, and a key, typed characters and a click arriving in frame-buffer pixels.
# Every step waits for what it expects, with a generous limit, rather than for
# a fixed time, so a busy machine makes the run slower but not red.
# Exit 77 (skipped) only when the X tools are missing.
set -u
probe="$1"
. "$(dirname "$0")/../support/xvfb.sh"
require_tools Xvfb xdotool import convert

SCREEN_W=1024 SCREEN_H=768
LIMIT=60   # seconds any one wait may take
POLL=0.1
work=$(mktemp -d)
xvfb_pid=""
probe_pid=""
# The probe goes first: without its X server it could not end by itself.
cleanup() {
  [ -n "$probe_pid" ] && stop "$probe_pid"
  [ -n "$xvfb_pid" ] && stop "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

# Keys repeat only when held for a minute: a key held while a slow program
# catches up must not type twice.
start_xvfb $SCREEN_W $SCREEN_H -ardelay 60000

failures=0
fail() { echo "FAIL ($run): $*"; failures=$((failures + 1)); }

# The probe printed a line matching the pattern.
printed() { grep -qE "$1" "$work/out"; }
probe_gone() { ! kill -0 "$probe_pid" 2>/dev/null; }

# Starts the probe with the given arguments and waits for its READY line.
start_probe() {
  # Emptied here: the background job may open the files only after the wait
  # below has begun, which would then read the last run's lines.
  : >"$work/out"
  : >"$work/err"
  "$probe" "$@" >"$work/out" 2>"$work/err" &
  probe_pid=$!
  wait_until printed '^READY' && return 0
  fail "no READY line"; cat "$work/err"; return 1
}

# Waits for the probe to end; it must end with status 0.
finish_probe() {
  local status=0
  wait_until probe_gone || { fail "probe did not end"; stop "$probe_pid"; }
  wait "$probe_pid" || status=$?
  probe_pid=""
  [ "$status" -eq 0 ] || fail "probe ended with status $status"
  [ -s "$work/err" ] && { echo "probe stderr:"; cat "$work/err"; }
}

# Does the action (a command), then waits until the probe prints the pattern.
act_and_see() {
  local pattern="$1"; shift
  "$@"
  wait_until printed "$pattern" || fail "after '$*': no line matching '$pattern'"
}

# Types a character the keyboard map lacks. xdotool maps it onto a spare key,
# presses and releases that key and maps the key back after its delay; a
# program that reads the key later finds nothing there and types nothing. So
# the character is typed again, with a longer delay, until the probe has it.
type_mapped() {
  local keysym="$1" hex="$2" delay count
  count=$(grep -cE "^C .* $hex" "$work/out")
  for delay in 200 1000 4000 15000; do
    xdotool key --delay "$delay" "$keysym"
    LIMIT=$((delay / 100 + 5)) wait_until seen_more "$hex" "$count" && return 0
    echo "  $keysym did not arrive; typing it again with a longer delay"
  done
  fail "the typed $keysym never arrived"
}
seen_more() { [ "$(grep -cE "^C .* $1" "$work/out")" -gt "$2" ]; }

# The screen colour at (x, y) of the last screenshot as RRGGBB.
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

# The pointer within a screen pixel of (sx, sy).
pointer_near() {
  local X Y
  eval "$(xdotool getmouselocation --shell)"
  [ $(( (X - $1) * (X - $1) + (Y - $2) * (Y - $2) )) -le 2 ]
}

# A screenshot whose band colours (and bars, when the aspect differs) are right.
bands_shown() {
  import -window root "$work/shot.png" || return 1
  local expected=(FF0000 00FF00 0000FF) i sx sy
  for i in 0 1 2; do
    read -r sx sy < <(to_screen $(( (2 * i + 1) * w / 6 )) $(( h / 2 )) "$w" "$h")
    [ "$(screen_colour "$sx" "$sy")" = "${expected[$i]}" ] || return 1
  done
  if [ $(( w * SCREEN_H )) -ne $(( h * SCREEN_W )) ]; then
    [ "$(screen_colour 0 0)" = "000000" ] || return 1
  fi
}

check_run() {
  run="$*"
  start_probe "$@" || return
  read -r _ w h bpp < <(grep '^READY' "$work/out")
  echo "run $run: frame ${w}x${h}, $bpp bytes per pixel"
  # The pointer was put on frame pixel (w / 8, h / 8): within a screen pixel of its middle.
  read -r sx sy < <(to_screen $(( w / 8 )) $(( h / 8 )) "$w" "$h")
  wait_until pointer_near "$sx" "$sy" || fail "pointer at $(xdotool getmouselocation), not near ($sx, $sy)"
  # Bands: red, green, blue from left to right, checked in the middle of each;
  # outside the frame (letterbox bars) black.
  if ! wait_until bands_shown; then
    local i
    for i in 0 1 2; do
      read -r sx sy < <(to_screen $(( (2 * i + 1) * w / 6 )) $(( h / 2 )) "$w" "$h")
      echo "  band $i at screen ($sx, $sy): $(screen_colour "$sx" "$sy")"
    done
    fail "the bands were not shown (red, green, blue; black bars)"
  fi

  # Input: hold K (a key state and a typed 'k'), Ctrl+A (typed 1), Return (13),
  # three accented characters, then a left click on a known frame pixel, then
  # Escape (27), which ends the probe. Each waits until the probe has seen it.
  local cx=$(( w / 4 )) cy=$(( h / 3 ))
  read -r sx sy < <(to_screen "$cx" "$cy" "$w" "$h")
  xdotool mousemove "$sx" "$sy"
  act_and_see '^K ' xdotool keydown k
  act_and_see '^C .* 6b' xdotool keyup k
  act_and_see '^C .* 01' xdotool key ctrl+a
  act_and_see '^C .* 0d' xdotool key Return
  type_mapped eacute e9
  xdotool key --delay 1000 EuroSign   # not Latin-1: dropped
  type_mapped udiaeresis fc
  act_and_see "^CLICK " xdotool mousedown 1
  xdotool mouseup 1
  act_and_see '^END' xdotool keydown Escape
  xdotool keyup Escape
  finish_probe

  grep -qx 'TYPED 6b 01 0d e9 fc 1b' "$work/out" || fail "typed: $(grep '^TYPED' "$work/out"), not 6b 01 0d e9 fc 1b"
  grep -qx "CLICK $cx $cy" "$work/out" || fail "click: $(grep '^CLICK' "$work/out"), not $cx $cy"
}

# Frames of 300 ms, as on a busy machine: a tap of K (down and up between two
# frames) is down in exactly one frame, the one whose pump also brought its
# character, not again in a later frame.
check_tap() {
  run="tap, frames of 300 ms"
  PROBE_FRAME_MS=300 start_probe 800 600 || return
  act_and_see '^C .* 6b' xdotool key k
  act_and_see '^END' xdotool key Escape
  finish_probe
  local typed_in down_in
  typed_in=$(awk '$1 == "C" && / 6b/ { print $2 }' "$work/out")
  down_in=$(awk '$1 == "K" { print $2 }' "$work/out" | tr '\n' ' ')
  [ "$down_in" = "$typed_in " ] || fail "K down in frames '$down_in', typed in frame $typed_in"
}

check_run 800 600                 # start-up: 3 bytes tried first, else 4
check_run 800 600 640 400 4       # a change to 4 bytes and a wider aspect
check_run 800 600 640 400 3       # a change asking for 3 bytes: taken, or 4 after a refusal
check_run 800 600 40000 300 4     # too large at both depths: the old mode stays
grep -q '^READY 800 600 ' "$work/out" || fail "the refused size changed the mode"
check_tap

# Without any display the start fails with the notice on standard error and status 1.
run="no display"
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$probe" 800 600 >"$work/out" 2>"$work/err" </dev/null
status=$?
[ "$status" -eq 1 ] || fail "ended with status $status, not 1"
grep -q "Oh sod it: Couldn't register window class" "$work/err" || fail "no notice on stderr: $(cat "$work/err")"
grep -q '^READY' "$work/out" && fail "a window was reported without a display"

if [ "$failures" -ne 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "all runs passed"
