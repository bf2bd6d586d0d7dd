# tests/support/xvfb.sh: what the tests under a virtual X server share, sourced
# by them. They set LIMIT (seconds any one wait may take) and work (a folder
# of their own) before calling these.

# Exit 77 (skipped) when one of the tools is missing.
require_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
      exit 77
    fi
  done
}

# Ends a process: asked first, then forced after five seconds.
stop() {
  kill "$1" 2>/dev/null || return 0
  local _
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}

# Runs the command (a test of a condition) every POLL seconds (0.2 unless
# set) until it holds; false after LIMIT seconds.
wait_until() {
  local end=$((SECONDS + LIMIT))
  until "$@"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep "${POLL:-0.2}"
  done
}
has_file() { [ -s "$1" ]; }

# Starts a virtual X server with a screen of W x H (more Xvfb options may
# follow) and points DISPLAY at it; xvfb_pid is its process. Ends the test
# when the server does not start within a minute.
start_xvfb() {
  local w="$1" h="$2"
  shift 2
  Xvfb -displayfd 3 -screen 0 "${w}x${h}x24" -nolisten tcp "$@" 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  if ! LIMIT=60 wait_until has_file "$work/display"; then
    echo "FAIL: Xvfb did not start"
    cat "$work/xvfb.log"
    exit 1
  fi
  export DISPLAY=":$(head -n1 "$work/display")"
  # No audio or other devices are wanted; the window is all that is tested.
  export SDL_AUDIODRIVER=dummy
}

# ---- The explorer's window, seen through screenshots ------------------------
# For the tests that start the explorer: they set app_pid to its process.

# The explorer goes first: without its X server it could not end by itself.
cleanup() {
  [ -n "$app_pid" ] && stop "$app_pid"
  [ -n "$xvfb_pid" ] && stop "$xvfb_pid"
  rm -rf "$work"
}
fail() { echo "FAIL: $*"; [ -s "$work/err" ] && cat "$work/err"; exit 1; }
shot() { import -window root "$work/$1.png"; }
# The screen colour at (x, y) of a screenshot as RRGGBB.
colour() {
  convert "$work/$1.png" -crop "1x1+$2+$3" -depth 8 txt:- | tail -n1 |
    grep -o '#[0-9A-Fa-f]\{6\}' | tr -d '#' | tr a-f A-F
}
# Number of pixels that differ between two screenshots.
differ() { compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d' ' -f1; }
more_than() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 > b + 0) }'; }
running() { kill -0 "$app_pid" 2>/dev/null; }
app_gone() { ! running; }

# Takes the screenshot NAME and succeeds when it equals the one taken the call
# before (the screen has settled: a plot or the menus' animations are over)
# and CONDITION (a command, run after the shot) holds.
settled() {
  local name="$1"; shift
  running || fail "the explorer ended early"
  shot "$name"
  local same=1
  { [ -f "$work/last.png" ] && [ "$(differ last "$name")" = 0 ]; } || same=0
  cp "$work/$name.png" "$work/last.png"
  [ "$same" = 1 ] && "$@"
}
