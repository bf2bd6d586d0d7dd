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
