#!/usr/bin/env bash
# The long fuzz run: every target for a while, a few at a time and each over
# several worker processes (libFuzzer's fork mode, which shares one corpus
# between them), each going on from the corpus its earlier long runs left;
# then, per target, the inputs run, their rate, the coverage reached
# (libFuzzer's cov: edges and ft: features) and when it last grew, the inputs
# that crashed and the wall time.
#
#   fuzz/long_run.sh <build directory> [minutes per target, 10] [targets at once, 4] [workers per target, 1]
#                    [<target>=<workers>...]
#
# The last arguments give a slower target more workers than the others, so
# that every target runs a like number of inputs in the same time.
#
# The build directory is one configured with -DZORVIK_SANITIZE=ON and
# -DZORVIK_FUZZ=ON, as ./test configures build-sanitize. Each target keeps
# <build>/fuzz/long/<target>/: corpus/, artifacts/ and log; the run starts
# from the committed corpus fuzz/corpus/<target>/ as well as the seeds. A
# crash does not end the run: every crashing input is kept in artifacts/ and
# reproduces with the fuzzer and the file:
#   <build>/fuzz/zorvik-fuzz-<target> <build>/fuzz/long/<target>/artifacts/crash-...
set -euo pipefail
build=$(cd "$1" && pwd)
minutes=${2:-10}
parallel=${3:-4}
workers=${4:-1}
shift $(($# < 4 ? $# : 4))
declare -A target_workers
for override in "$@"; do
  [[ $override =~ ^([a-z_]+)=([0-9]+)$ ]] || { echo "not <target>=<workers>: $override" >&2; exit 2; }
  target_workers[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
done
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
  local target=$1 forks=$2 work=$build/fuzz/long/$1 committed=$source_dir/fuzz/corpus/$1 started
  mkdir -p "$work"
  local extra=()
  [[ -d $committed ]] && extra+=("$committed")
  started=$(date +%s)
  "$source_dir/fuzz/run_fuzzer.sh" keep "$build/fuzz/zorvik-fuzz-$target" "$build/fuzz/seeds/$target" \
    "$source_dir/fuzz/regressions/$target" "$work" -fork="$forks" -ignore_crashes=1 -ignore_timeouts=1 \
    -ignore_ooms=1 -max_total_time=$((minutes * 60)) "${extra[@]}" >"$work/log" 2>&1 || true
  echo $(($(date +%s) - started)) >"$work/wall-seconds"
}
export -f run_target
export build minutes workers source_dir
echo "${#targets[@]} targets, $minutes minutes each, $parallel at a time, $workers workers each${*:+ but $*}"
for target in "${targets[@]}"; do
  echo "$target ${target_workers[$target]:-$workers}"
done | xargs -P "$parallel" -L 1 bash -c 'run_target "$@"' _

# The fork-mode status lines read "#<inputs>: cov: <n> ft: <n> corp: <n> exec/s <n> ... time: <n>s"; their
# exec/s is that of the last job, so the rate shown is the inputs over the time.
printf '\n%-16s %11s %7s %6s %6s %10s %6s %7s %7s\n' target inputs exec/s cov ft "grew at" corpus crashes wall
total=0
for target in "${targets[@]}"; do
  work=$build/fuzz/long/$target
  summary=$(awk '/^#[0-9]+: cov: / {
      for (i = 1; i <= NF; i++) {
        if ($i == "cov:") cov = $(i + 1)
        if ($i == "ft:") ft = $(i + 1)
        if ($i == "time:") t = $(i + 1)
      }
      inputs = substr($1, 2, length($1) - 2)
      if (cov != last_cov || ft != last_ft) { grew = t; last_cov = cov; last_ft = ft }
    }
    END { if (inputs != "") print inputs, (t > 0 ? int(inputs / t) : "?"), cov, ft, grew }' "$work/log")
  read -r inputs rate coverage features grew <<<"${summary:-? ? ? ? ?}"
  corpus=$(find "$work/corpus" -type f | wc -l)
  crashes=$(find "$work/artifacts" -type f | wc -l)
  wall=$(cat "$work/wall-seconds" 2>/dev/null || echo '?')
  [[ $inputs =~ ^[0-9]+$ ]] && total=$((total + inputs))
  printf '%-16s %11s %7s %6s %6s %10s %6s %7s %6ss\n' "$target" "$inputs" "$rate" "$coverage" "$features" "$grew" \
    "$corpus" "$crashes" "$wall"
done
printf '%-16s %11s\n' total "$total"
