#!/usr/bin/env bash
# The long fuzz run: every target for a while, a few at a time, each going on
# from the corpus its earlier long runs left; then, per target, the inputs
# run, the coverage reached (libFuzzer's cov: edges and ft: features) and the
# inputs that crashed.
#
#   fuzz/long_run.sh <build directory> [minutes per target, 10] [targets at once, 4]
#
# The build directory is one configured with -DZORVIK_SANITIZE=ON and
# -DZORVIK_FUZZ=ON, as ./test configures build-sanitize. Each target keeps
# <build>/fuzz/long/<target>/: corpus/, artifacts/ and log. A crashing
# input reproduces with the fuzzer and the file:
#   <build>/fuzz/zorvik-fuzz-<target> <build>/fuzz/long/<target>/artifacts/crash-...
set -euo pipefail
build=$(cd "$1" && pwd)
minutes=${2:-10}
parallel=${3:-4}
source_dir=$(cd "$(dirname "$0")/.." && pwd)

# One seed directory per target; zorvik-fuzz-seeds beside the targets is the
# program that writes them, not a target.
targets=()
for fuzzer in "$build"/fuzz/zorvik-fuzz-*; do
  target=${fuzzer##*/zorvik-fuzz-}
  [[ -d $build/fuzz/seeds/$target ]] && targets+=("$target")
done
((${#targets[@]})) || { echo "no fuzz targets in $build/fuzz: configure with -DZORVIK_FUZZ=ON" >&2; exit 2; }

run_target() {
  local target=$1 work=$build/fuzz/long/$1
  mkdir -p "$work"
  "$source_dir/fuzz/run_fuzzer.sh" keep "$build/fuzz/zorvik-fuzz-$target" "$build/fuzz/seeds/$target" \
    "$source_dir/fuzz/regressions/$target" "$work" -max_total_time=$((minutes * 60)) -print_final_stats=1 \
    >"$work/log" 2>&1 || true
}
export -f run_target
export build minutes source_dir
echo "${#targets[@]} targets, $minutes minutes each, $parallel at a time"
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_target {}'

printf '\n%-18s %12s %8s %8s %8s  %s\n' target executions cov ft corpus crashes
for target in "${targets[@]}"; do
  work=$build/fuzz/long/$target
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  # A run that never got going has no figures: shown as "?" below.
  coverage=$(grep -o 'cov: [0-9]*' "$work/log" | tail -1 | cut -d' ' -f2 || true)
  features=$(grep -o 'ft: [0-9]*' "$work/log" | tail -1 | cut -d' ' -f2 || true)
  corpus=$(find "$work/corpus" -type f | wc -l)
  crashes=$(find "$work/artifacts" -type f | wc -l)
  printf '%-18s %12s %8s %8s %8s  %s\n' "$target" "${executions:-?}" "${coverage:-?}" "${features:-?}" "$corpus" \
    "$crashes"
done
