#!/usr/bin/env bash
# Installs what is missing, builds the explorer and the tools in release mode
# and starts the explorer. The explorer reads and writes font.dat and menu.dat
# in its working directory, run/ at the top of the repository (ignored by git).
# VREMBLE_BUILD_DIR and VREMBLE_RUN_DIR choose other folders for the build and
# for the working directory (a test runs this script with fresh ones).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${VREMBLE_BUILD_DIR:-build/release}"
rundir="${VREMBLE_RUN_DIR:-run}"
scripts/install-deps.sh --run-only
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target vremble vremble-render vremble-gallery vremble-fontgen
explorer="$(cd "$build" && pwd)/app/vremble"
mkdir -p "$rundir"
if [ -f font.dat ]; then cp -f font.dat "$rundir/font.dat"; fi
cd "$rundir"
exec "$explorer" "$@"
