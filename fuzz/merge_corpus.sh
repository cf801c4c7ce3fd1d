#!/usr/bin/env bash
# Minimises what the long runs learned into the committed corpus: per target,
# the smallest set of inputs from fuzz/corpus/<target>/ and the long run's
# corpus that reaches every feature either reaches (libFuzzer's -merge=1),
# written back to fuzz/corpus/<target>/. The brief runs of ./test start from
# it, so that CI begins where the long run ended.
#
#   fuzz/merge_corpus.sh <build directory> [target...]
set -euo pipefail
build=$(cd "$1" && pwd)
shift
source_dir=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
if ((${#targets[@]} == 0)); then
  for fuzzer in "$build"/fuzz/zorvik-fuzz-*; do
    target=${fuzzer##*/zorvik-fuzz-}
    [[ -d $build/fuzz/seeds/$target ]] && targets+=("$target")
  done
fi

printf '%-16s %8s %10s\n' target inputs bytes
for target in "${targets[@]}"; do
  committed=$source_dir/fuzz/corpus/$target merged=$build/fuzz/merged/$target
  rm -rf "$merged"
  mkdir -p "$merged" "$committed"
  inputs=("$committed")
  [[ -d $build/fuzz/long/$target/corpus ]] && inputs+=("$build/fuzz/long/$target/corpus")
  "$build/fuzz/zorvik-fuzz-$target" -merge=1 -max_len=8192 -timeout=60 "$merged" "${inputs[@]}" \
    >"$build/fuzz/merged/$target.log" 2>&1
  rm -rf "$committed"
  mv "$merged" "$committed"
  printf '%-16s %8s %10s\n' "$target" "$(find "$committed" -type f | wc -l)" \
    "$(find "$committed" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')"
done
