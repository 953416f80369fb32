#!/bin/sh
# Random editing sessions against the real plug-in file, through the PE
# loader under qemu-i386 (tests/pe_loader/module_fuzz.h). Each session is
# made from its seed alone, so a finding is kept as the seed and the
# processor model it failed on, one file per finding in
# fuzz/regressions/pe_module, and played again by `replay`.
#   run_module_fuzzer.sh replay PE_LOADER MODULE
#       every finding kept, once each
#   run_module_fuzzer.sh check PE_LOADER MODULE SESSIONS
#       seeds 1 .. SESSIONS on each processor model (the test suite's run);
#       a failure names its seed and how to play it again
#   run_module_fuzzer.sh run PE_LOADER MODULE FIRST_SEED SECONDS
#       from FIRST_SEED on, for SECONDS, the processor models in turn, in
#       batches; each finding is kept in fuzz/regressions/pe_module and the
#       run goes on after it. Prints the sessions played and their rate.
# Exits 77 (skipped) when qemu-i386 or the module is missing, unless
# VELMORA_REQUIRE_ALL=1 (as scripts/test.sh sets), which makes that a failure.
set -u
mode=$1 loader=$2 module=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
findings=$here/regressions/pe_module
models="max core2duo pentium3"
. "$here/../tests/cannot_run.sh"
command -v qemu-i386 >/dev/null || cannot_run "qemu-i386 is not installed (apt-get install qemu-user)"
[ -f "$module" ] || cannot_run "no plug-in at $module (cmake --preset win32 && cmake --build --preset win32)"
[ -x "$loader" ] || cannot_run "no PE loader at $loader (cmake --build --preset m32)"

# play CPU FIRST COUNT LOG: the sessions, their output in LOG; status as the loader's.
play() {
  timeout 600 qemu-i386 -cpu "$1" "$loader" "$module" fuzz "$2" "$3" >"$4" 2>&1
}
failing_seed() { sed -n 's/^fuzz: session \([0-9]*\)$/\1/p' "$1" | tail -n 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

case "$mode" in
  replay)
    files=$(find "$findings" -type f ! -name '.*' 2>/dev/null | sort)
    [ -n "$files" ] || { echo "pe_module: no findings kept"; exit 0; }
    status=0
    for f in $files; do
      read -r seed cpu <"$f"
      if play "$cpu" "$seed" 1 "$scratch/log"; then
        echo "$(basename "$f"): seed $seed on $cpu passes"
      else
        echo "FAIL: $(basename "$f"): seed $seed on $cpu:"
        tail -n 3 "$scratch/log"
        status=1
      fi
    done
    exit $status
    ;;
  check)
    sessions=$1
    for cpu in $models; do
      if ! play "$cpu" 1 "$sessions" "$scratch/log"; then
        seed=$(failing_seed "$scratch/log")
        tail -n 3 "$scratch/log"
        echo "FAIL: session $seed on $cpu; again, step by step: PE_FUZZ_TRACE=1 qemu-i386" \
             "-cpu $cpu $loader $module fuzz $seed 1"
        exit 1
      fi
      tail -n 2 "$scratch/log" | head -n 1 | sed "s/^/$cpu: /"
    done
    ;;
  run)
    seed=$1 seconds=$2 batch=200
    end=$(( $(date +%s) + seconds ))
    start=$(date +%s) played=0 found=0
    mkdir -p "$findings"
    while [ "$(date +%s)" -lt "$end" ]; do
      for cpu in $models; do
        if play "$cpu" "$seed" "$batch" "$scratch/log"; then
          played=$((played + batch)) seed=$((seed + batch))
          continue
        fi
        failed=$(failing_seed "$scratch/log")
        [ -n "$failed" ] || failed=$seed
        echo "$failed $cpu" >"$findings/seed-$failed-$cpu"
        echo "finding: seed $failed on $cpu: $(tail -n 1 "$scratch/log")"
        found=$((found + 1))
        played=$((played + failed - seed + 1)) seed=$((failed + 1))
      done
    done
    elapsed=$(( $(date +%s) - start ))
    echo "pe_module: $played sessions in $elapsed s ($(( played * 3600 / (elapsed > 0 ? elapsed : 1) )) per hour), $found findings, next seed $seed"
    ;;
  *)
    echo "run_module_fuzzer.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
