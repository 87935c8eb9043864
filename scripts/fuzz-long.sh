#!/usr/bin/env bash
# Fuzzing run: builds every fuzz target with clang, libFuzzer and the address and
# undefined-behaviour sanitizers, then runs each for N seconds (default 60) on a copy of its
# corpus, side by side (FUZZ_JOBS at once, default the number of processors). CI runs it for a
# short while (scripts/test.sh), so a property that is wrong cannot stay unnoticed. Findings
# are left in build-fuzz/findings/<target>/, each run's output in build-fuzz/logs/<target>.log;
# copy a finding into fuzz/corpus/<target>/ once it is mended.
#   scripts/fuzz-long.sh [seconds per target] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
jobs=${FUZZ_JOBS:-$(nproc)}
# The libraries get libFuzzer's coverage too (fuzzer-no-link), so it sees into the parsers.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZORV_SANITIZE=ON \
  -DZORV_QT=OFF -DZORV_BENCH=OFF -DZORV_TESTS=OFF -DZORV_WERROR=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for folder in fuzz/corpus/*/; do
    targets+=("$(basename "$folder")")
  done
fi
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]/#/fuzz_}"
mkdir -p build-fuzz/logs

run() {
  local target=$1 seconds=$2
  local work=build-fuzz/corpus/$target findings=build-fuzz/findings/$target
  mkdir -p "$work" "$findings"
  cp -n fuzz/corpus/"$target"/* "$work"/ 2>/dev/null || true
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    build-fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings"/ "$work" >build-fuzz/logs/"$target".log 2>&1
}
export -f run

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run "$1" "$2" || echo "$1" >>build-fuzz/logs/failed' _ {} "$seconds" || true
failed=()
[ -f build-fuzz/logs/failed ] && mapfile -t failed <build-fuzz/logs/failed
rm -f build-fuzz/logs/failed
for target in "${targets[@]}"; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' build-fuzz/logs/"$target".log | tail -1)
  printf '%-12s %10s executions in %s s\n' "$target" "${runs:-?}" "$seconds"
done
if [ ${#failed[@]} -gt 0 ]; then
  for target in "${failed[@]}"; do
    echo "== $target"
    tail -n 40 build-fuzz/logs/"$target".log
  done
  echo "Findings in: ${failed[*]} (see build-fuzz/findings/)"
  exit 1
fi
echo "No findings."
