#!/usr/bin/env bash
# Runs the README's first command as a user does, under a virtual X server:
# scripts/run.sh configures and builds a fresh build folder, starts the
# explorer, which shows its first picture, and Q ends it with status 0; the
# explorer and the three tools are where the README says.
# Usage: xvfb_run_script_test.sh REPOSITORY WORKDIR (emptied first).
# Exit 77 (skipped) when the X tools are missing, or when the script would
# have to install packages (a test does not install anything).
set -u
repo="$1" work="$2"
. "$(dirname "$0")/../support/xvfb.sh"
require_tools Xvfb xdotool import convert

LIMIT=540   # seconds the build and the first picture may take
POLL=0.5
rm -rf "$work"
mkdir -p "$work/bin"
xvfb_pid="" run_pid=""
# The script runs in a process group of its own, so that a build cut short
# goes with it.
cleanup() {
  [ -n "$run_pid" ] && { kill -- "-$run_pid" 2>/dev/null; stop "$run_pid"; }
  [ -n "$xvfb_pid" ] && stop "$xvfb_pid"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; echo "--- scripts/run.sh said:"; tail -n 30 "$work/log"; exit 1; }

# Stand-ins for the package tools: the script may look, not install.
cat >"$work/bin/apt-get" <<EOS
#!/bin/sh
touch "$work/wants-packages"
exit 1
EOS
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/apt-get" "$work/bin/sudo"

start_xvfb 800 600

PATH="$work/bin:$PATH" VREMBLE_BUILD_DIR="$work/build" VREMBLE_RUN_DIR="$work/run" \
  setsid "$repo/scripts/run.sh" >"$work/log" 2>&1 &
run_pid=$!

running() { kill -0 "$run_pid" 2>/dev/null; }
# The first picture: a point near the set's edge has its colour.
picture_shown() {
  running || return 0
  import -window root "$work/shot.png" 2>/dev/null || return 1
  local c
  c=$(convert "$work/shot.png" -crop 1x1+100+300 -depth 8 txt:- | tail -n1 | grep -o '#[0-9A-Fa-f]\{6\}')
  [ -n "$c" ] && [ "$c" != "#000000" ]
}
wait_until picture_shown || fail "no picture after $LIMIT seconds"
if ! running; then
  status=0
  wait "$run_pid" || status=$?
  run_pid=""
  if [ -e "$work/wants-packages" ]; then
    echo "SKIP: scripts/run.sh would install packages first"
    exit 77
  fi
  fail "scripts/run.sh ended with status $status before showing a picture"
fi

window=$(xdotool search --name "Vremble Fractals" | head -n1)
[ -n "$window" ] || fail "no window titled Vremble Fractals"
xdotool windowfocus --sync "$window" key --window "$window" q
gone() { ! running; }
LIMIT=60 wait_until gone || fail "Q did not end the explorer"
status=0
wait "$run_pid" || status=$?
run_pid=""
[ "$status" -eq 0 ] || fail "the explorer ended with status $status"
[ -s "$work/run/menu.dat" ] || fail "no menu file in the working directory"
for tool in vremble-render vremble-gallery vremble-fontgen; do
  [ -x "$work/build/tools/$tool" ] || fail "no $tool in the build folder's tools/"
done
rm -rf "$work"
echo "PASS: scripts/run.sh built a fresh folder, showed the picture and quit with Q"
