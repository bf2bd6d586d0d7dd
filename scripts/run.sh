#!/usr/bin/env bash
# Installs what is missing, builds the explorer in release mode and starts it.
# The explorer reads and writes font.dat and menu.dat in its working directory,
# run/ at the top of the repository (ignored by git).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --run-only
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j2 --target vremble
mkdir -p run
if [ -f font.dat ]; then cp -f font.dat run/font.dat; fi
cd run
exec ../build/release/vremble "$@"
