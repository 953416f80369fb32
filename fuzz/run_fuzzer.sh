#!/bin/sh
# Runs one fuzzer the way the test suite does.
#   run_fuzzer.sh replay FUZZER NAME         every input in regressions/NAME once
#   run_fuzzer.sh fuzz FUZZER NAME RUNS      RUNS inputs, mutated from corpus/NAME
# Further arguments are passed to libFuzzer. New inputs found while fuzzing go
# to a scratch directory, so the corpus in the repository is left as it is; a
# crash leaves its input in the working directory (crash-...), to be kept in
# regressions/NAME once the fault is mended.
set -eu
mode=$1 fuzzer=$2 name=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
limits="-rss_limit_mb=4096 -timeout=120"

case "$mode" in
  replay)
    dir=$here/regressions/$name
    files=$(find "$dir" -type f ! -name '.*' 2>/dev/null | sort)
    if [ -z "$files" ]; then
      echo "$name: no regression inputs"
      exit 0
    fi
    echo "$name: replaying $(echo "$files" | wc -l) regression inputs"
    # shellcheck disable=SC2086  # the file names are hashes, without spaces
    exec "$fuzzer" $limits "$@" $files
    ;;
  fuzz)
    runs=$1
    shift
    corpus=$here/corpus/$name
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    echo "$name: $runs runs from $(find "$corpus" -type f | wc -l) corpus inputs"
    # shellcheck disable=SC2086
    "$fuzzer" $limits -runs="$runs" -seed=1 -print_final_stats=1 "$@" "$scratch" "$corpus"
    ;;
  *)
    echo "run_fuzzer.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
