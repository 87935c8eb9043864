#!/usr/bin/env bash
# A long fuzzing run for whoever wants one (CI only replays the corpora): builds every fuzz
# target with clang, libFuzzer and the address and undefined-behaviour sanitizers, then runs
# each for N seconds (default 60) on a copy of its corpus. Findings are left in
# build-fuzz/findings/<target>/; copy a finding into fuzz/corpus/<target>/ once it is mended.
#   scripts/fuzz-long.sh [seconds per target] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
jobs=$(( $(nproc) > 4 ? 4 : $(nproc) ))
# The libraries get libFuzzer's coverage too (fuzzer-no-link), so it sees into the parsers.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZORV_SANITIZE=ON \
  -DZORV_QT=OFF -DZORV_BENCH=OFF -DZORV_TESTS=OFF -DZORV_WERROR=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for folder in fuzz/corpus/*/; do
    targets+=("$(basename "$folder")")
  done
fi
cmake --build build-fuzz -j "$jobs" --target "${targets[@]/#/fuzz_}"
failed=()
for target in "${targets[@]}"; do
  work=build-fuzz/corpus/$target
  findings=build-fuzz/findings/$target
  mkdir -p "$work" "$findings"
  cp -n fuzz/corpus/"$target"/* "$work"/ 2>/dev/null || true
  echo "== $target: $seconds s"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      build-fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$findings"/ "$work"; then
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Findings in: ${failed[*]} (see build-fuzz/findings/)"
  exit 1
fi
echo "No findings."
