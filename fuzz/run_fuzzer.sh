#!/usr/bin/env bash
# Runs one fuzz target on its seeds and its committed regression inputs and
# keeps what it finds in a work directory: corpus/ (inputs that reached new
# coverage), artifacts/ (inputs that crashed, leaked or timed out).
#
#   run_fuzzer.sh fresh|keep <fuzzer> <seeds> <regressions> <work> [libFuzzer flags and input folders...]
#
# "fresh" starts from an empty corpus, so that a run of a fixed number of
# inputs is the same run every time; "keep" goes on from the last one.
set -euo pipefail
mode=$1 fuzzer=$2 seeds=$3 regressions=$4 work=$5
shift 5
# A "fresh" run empties its work directory: never one of the committed
# folders (a work directory given where an input folder was meant).
sources=$(cd "$(dirname "$0")" && pwd -P)
if [[ $(realpath -m "$work")/ == "$sources"/* ]]; then
  echo "run_fuzzer.sh: the work directory $work lies in $sources, whose inputs are committed" >&2
  exit 2
fi
[[ $mode == fresh ]] && rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
# libFuzzer writes what it finds into the first corpus folder: the work
# directory's, so that the seeds and the committed corpus stay as they are.
# Arguments that are not flags name further input folders.
corpora=("$work/corpus" "$seeds")
[[ -d $regressions ]] && corpora+=("$regressions")
flags=()
for argument in "$@"; do
  if [[ $argument == -* ]]; then flags+=("$argument"); else corpora+=("$argument"); fi
done
exec "$fuzzer" -artifact_prefix="$work/artifacts/" -max_len=8192 -timeout=60 "${flags[@]}" "${corpora[@]}"
