#!/usr/bin/env bash
# The run command's arguments: each case runs it and checks its exit status
# and the start of a line of what it printed.
#   run_arguments_test.sh <repository> <zorvik-run> refusals|options-anywhere
# "refusals" needs no build (the command refuses before building, and the
# tool is called directly); "options-anywhere" builds and boots, as ./run does.
set -uo pipefail
repo=$1 tool=$2 group=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '{ "variabels": [] }\n' >"$work/misspelt.json"
failures=0

# expect <exit status> <stream: out|err> <line start> <command...>
expect() {
  local status=$1 stream=$2 line=$3
  shift 3
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  if [[ $got != "$status" ]] || ! grep -qF -- "$line" "$work/$stream"; then
    echo "FAILED: $* exited $got (expected $status), std$stream should hold: $line" >&2
    sed 's/^/  out: /' "$work/out" | head -20 >&2
    sed 's/^/  err: /' "$work/err" | head -20 >&2
    failures=$((failures + 1))
  fi
}

cd "$work"
case $group in
  refusals)
    expect 0 out "usage: ./run [--debug] [board.json]" "$repo/run" --help
    expect 2 err "run: unknown option --bogus" "$repo/run" --bogus
    expect 2 err "usage: ./run [--debug] [board.json]" "$repo/run" a.json --verbose
    expect 2 err "run: a second board, b.json, after a.json: a run boots one board" "$repo/run" a.json b.json
    expect 2 err "run: a second board, b.json, after a.json" "$repo/run" a.json --debug b.json
    expect 2 err "usage: zorvik-run [board.json]" "$tool" --debug
    expect 2 err "usage: zorvik-run [board.json]" "$tool" a.json b.json
    expect 2 err "zorvik-run: misspelt.json: variabels: unknown key (the keys here: name," "$tool" misspelt.json
    ;;
  options-anywhere)
    # --debug after the board, the board named from another directory.
    expect 0 out 'ZorvikPlatformDxe on the simulated notebook, board "csm"' \
      "$repo/run" "$repo/sim/boards/csm.json" --debug
    expect 0 out "  ZorvikPlatformDxe info entry: " "$repo/run" "$repo/sim/boards/csm.json" --debug
    expect 2 err "zorvik-run: misspelt.json: variabels: unknown key" "$repo/run" misspelt.json
    ;;
  *)
    echo "unknown group $group" >&2
    exit 2
    ;;
esac
exit $((failures != 0))
