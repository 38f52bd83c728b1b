#!/bin/bash
# Runs one fuzz target on its corpus in the tree, without writing into the tree:
#   run_fuzzer.sh replay FUZZER CORPUS      every input once (a regression test)
#   run_fuzzer.sh runs=N FUZZER CORPUS      N fuzzing runs from the corpus, seed 1
#   run_fuzzer.sh seconds=N FUZZER CORPUS   fuzzing for N seconds, seed chosen by libFuzzer
# New inputs and any crash go to a folder beside the fuzzer in the build tree; a crash file's
# name is printed, for it to be added to the corpus with its fix.
set -eu
mode=$1
fuzzer=$2
corpus=$3
work="$(dirname "$fuzzer")/fuzz-work/$(basename "$fuzzer")"
mkdir -p "$work/found" "$work/artifacts"

# An input that takes a minute is a fault of its own (each takes milliseconds).
common=(-artifact_prefix="$work/artifacts/" -print_final_stats=0 -timeout=60)
# Fuzzing keeps to short inputs even where a regression input in the corpus is long; a replay
# reads each input whole.
fuzzing=(-max_len=4096)

case $mode in
    replay)
        exec "$fuzzer" "${common[@]}" -runs=0 "$corpus"
        ;;
    runs=*)
        # A fixed seed and a fresh folder for what it finds: the same run every time.
        rm -rf "$work/found" && mkdir -p "$work/found"
        exec "$fuzzer" "${common[@]}" "${fuzzing[@]}" -seed=1 -runs="${mode#runs=}" "$work/found" "$corpus"
        ;;
    seconds=*)
        exec "$fuzzer" "${common[@]}" "${fuzzing[@]}" -max_total_time="${mode#seconds=}" "$work/found" "$corpus"
        ;;
    *)
        echo "run_fuzzer.sh: unknown mode $mode" >&2
        exit 2
        ;;
esac
