#!/usr/bin/env bash
# Installs what is missing, checks the format, builds everything and runs every test; builds
# the Qt-free code at -O3 once; then builds the wire-facing code with address and
# undefined-behaviour sanitizers and runs its tests; then fuzzes every fuzz target for a
# short while.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# First, as it is fast: every C++ file as scripts/format.sh leaves it.
bash scripts/format.sh --check
# The classes that docs/architecture.md names are still in the code.
bash scripts/check-architecture.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
# Every test runs once: one that fails fails the script. The end-to-end suites start real
# programs and wait in real time: they run in a second pass, fewer at once.
e2e='EndToEnd|E2eTest|MovixOnDisplay|MovixWithServers|DispatchProgram|ClicksTest|UnderWindowManager|OnTheSimulatedNode|_e2e_test'
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300 -E "$e2e"
ctest --test-dir build --output-on-failure -j 2 --timeout 300 -R "$e2e"
# The Qt-free code and the benchmarks once at -O3 (Release), where GCC warns differently.
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_QT=OFF -DZORV_TESTS=OFF
cmake --build build-release -j "$jobs"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZORV_SANITIZE=ON -DZORV_QT=OFF -DZORV_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 300
# Every fuzz target fuzzes for a short while (clang and libFuzzer, under the sanitizers), side
# by side: a wrong property or a fault the corpora miss shows here.
bash scripts/fuzz-long.sh "${ZORV_FUZZ_SECONDS:-20}"
echo "No end-to-end test needed to run again."
