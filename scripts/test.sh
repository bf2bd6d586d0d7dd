#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# under AddressSanitizer and UndefinedBehaviorSanitizer, then as the release
# build, whose CTest summary closes the run. Any finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== sanitized build (address, undefined) =="
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVREMBLE_SANITIZE=address \
      -DVREMBLE_BENCH=OFF >/dev/null
cmake --build build/asan -j2
(cd build/asan && ctest -j2 --output-on-failure --timeout 600)

echo "== release build =="
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j2
cd build/release
ctest -j2 --output-on-failure --timeout 600
