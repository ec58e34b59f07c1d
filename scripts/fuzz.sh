#!/usr/bin/env bash
# Runs a libFuzzer campaign: builds the harnesses with clang in build/fuzz
# (AddressSanitizer and UndefinedBehaviorSanitizer), then fuzzes each for the
# given seconds, a few at a time, each from its seed and regression corpora
# copied into the corpus of earlier campaigns (the tree is never changed). A
# harness that finds something starts again on the grown corpus until its time
# is used. Prints per harness the executions, the coverage and the findings of
# this campaign (in build/fuzz/campaign/<name>/artifacts).
#
#   scripts/fuzz.sh [seconds per harness] [harness ...]
#
# PF_FUZZ_JOBS harnesses run at once (default 3): the machine is shared.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
seconds="${1:-600}"
shift || true
harnesses=("$@")
[ ${#harnesses[@]} -eq 0 ] && harnesses=(document wave settings property controller automation preset clipboard)
jobs="${PF_FUZZ_JOBS:-3}"

scripts/setup-deps.sh
dir=build/fuzz
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DPF_FUZZ=ON -DPF_BUILD_TESTS=OFF -DPF_BUILD_BENCH=OFF -DPF_BUILD_UI=OFF >/dev/null
fi
cmake --build "$dir" --parallel "$jobs" --target $(printf 'fuzz_%s ' "${harnesses[@]}")

campaign() {
  local h="$1" seconds="$2" root="$3"
  local work="$root/build/fuzz/campaign/$h"
  rm -rf "$work/artifacts" "$work/log" "$work/summary"
  mkdir -p "$work/corpus" "$work/artifacts"
  for src in "$root/fuzz/corpus/$h" "$root/fuzz/regressions/$h"; do
    [ -d "$src" ] && cp -r "$src"/. "$work/corpus/"
  done
  local dict=()
  case "$h" in
  document | clipboard) dict=(-dict="$root/fuzz/dict/document.dict") ;;
  wave | settings) dict=(-dict="$root/fuzz/dict/$h.dict") ;;
  *) dict=(-dict="$root/fuzz/dict/text.dict") ;;
  esac
  local end=$((SECONDS + seconds)) runs=0
  while [ $SECONDS -lt $end ]; do
    runs=$((runs + 1))
    # The generated inputs (every registered type) join the corpus each start.
    PF_FUZZ_SEEDS_OUT="$work/corpus" ASAN_OPTIONS=detect_leaks=0 \
      "$root/build/fuzz/fuzz/fuzz_$h" -max_total_time=$((end - SECONDS)) -timeout=10 -rss_limit_mb=2048 \
      -max_len=16384 -print_final_stats=1 -artifact_prefix="$work/artifacts/" "${dict[@]}" \
      "$work/corpus" >>"$work/log" 2>&1 || true
  done
  local execs cov findings
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | awk '{s += $2} END {print s + 0}')
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$work/log" | tail -1)
  findings=$(find "$work/artifacts" -type f | wc -l)
  printf '%-11s %6ss %12s executions  %-22s corpus %5s  findings %s  (runs %s)\n' "$h" "$seconds" "$execs" \
    "$cov" "$(find "$work/corpus" -type f | wc -l)" "$findings" "$runs" >"$work/summary"
  cat "$work/summary"
}
export -f campaign
printf '%s\n' "${harnesses[@]}" | xargs -P "$jobs" -I{} bash -c 'campaign "$@"' _ {} "$seconds" "$root"
