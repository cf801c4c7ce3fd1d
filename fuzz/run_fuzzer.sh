#!/usr/bin/env bash
# Runs one fuzz target on its seeds and its committed regression inputs and
# keeps what it finds in a work directory: corpus/ (inputs that reached new
# coverage), artifacts/ (inputs that crashed, leaked or timed out).
#
#   run_fuzzer.sh fresh|keep <fuzzer> <seeds> <regressions> <work> [libFuzzer flags...]
#
# "fresh" starts from an empty corpus, so that a run of a fixed number of
# inputs is the same run every time; "keep" goes on from the last one.
set -euo pipefail
mode=$1 fuzzer=$2 seeds=$3 regressions=$4 work=$5
shift 5
[[ $mode == fresh ]] && rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
corpora=("$work/corpus" "$seeds")
[[ -d $regressions ]] && corpora+=("$regressions")
exec "$fuzzer" -artifact_prefix="$work/artifacts/" -max_len=8192 -timeout=60 "$@" "${corpora[@]}"
