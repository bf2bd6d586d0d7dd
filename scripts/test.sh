#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# under AddressSanitizer and UndefinedBehaviorSanitizer, then as the release
# build, whose CTest summary closes the run. Between the two, the plot tests
# run under ThreadSanitizer and the fuzz targets run for a short while. Any finding fails the run.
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

echo "== thread sanitizer =="
# The threaded plot driver's tests, double and deep, under ThreadSanitizer; any data race fails the run.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVREMBLE_SANITIZE=thread \
      -DVREMBLE_BENCH=OFF -DVREMBLE_TOOLS=OFF >/dev/null
cmake --build build/tsan -j2 --target test_plot_plot_fast_test test_plot_plot_test test_plot_deep_plot_test
TSAN_OPTIONS=halt_on_error=1:exitcode=66 build/tsan/tests/test_plot_plot_fast_test
TSAN_OPTIONS=halt_on_error=1:exitcode=66 build/tsan/tests/test_plot_plot_test
TSAN_OPTIONS=halt_on_error=1:exitcode=66 build/tsan/tests/test_plot_deep_plot_test

echo "== fuzzing =="
# libFuzzer targets (clang, ASan and UBSan) run briefly from their seed corpora;
# the full log stays in build/fuzz/fuzz.log, anything found in build/fuzz/tests/fuzz/artifacts/.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DVREMBLE_FUZZ=ON -DVREMBLE_TESTS=OFF \
      -DVREMBLE_BENCH=OFF -DVREMBLE_SDL=OFF -DVREMBLE_TOOLS=OFF >/dev/null
if ! cmake --build build/fuzz -j2 --target fuzz_run >build/fuzz/fuzz.log 2>&1; then
  tail -n 60 build/fuzz/fuzz.log
  echo "fuzzing failed: see build/fuzz/fuzz.log and build/fuzz/tests/fuzz/artifacts/"
  exit 1
fi
grep -E "^(fuzz_[a-z_]+:|Done [0-9]+ runs)" build/fuzz/fuzz.log || true

echo "== release build =="
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j2
cd build/release
ctest -j2 --output-on-failure --timeout 600
