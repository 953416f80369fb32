# What the tool's tests on real camera clips share, sourced by each after it
# has set `clips` (where the clips are kept), `fetch` (scripts/fetch-clips.sh)
# and `clip_packages` (the Debian packages whose clips it needs): ffmpeg, the
# clips (fetched when missing; the test is skipped when they cannot be), a
# scratch folder `dir` removed at the end, `ff` to run ffmpeg quietly,
# checks counted and summed up, and the parts of a long test.
command -v ffmpeg >/dev/null ||
  { echo "FAIL: ffmpeg is missing (scripts/install-deps.sh test)"; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/../../tests/cannot_run.sh"
# shellcheck disable=SC2086
"$fetch" "$clips" $clip_packages || cannot_run "the camera clips cannot be fetched"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# ff ARGS...: Debian's ffmpeg, quiet, never asking.
ff() { ffmpeg -v error -nostdin -y "$@"; }
passed=0
failed=0
check() {  # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then passed=$((passed + 1)); else echo "FAIL: $name"; failed=$((failed + 1)); fi
}
# interrupt_part_way PID PROGRESS_FILE: sends SIGINT to the run PID once its
# progress file (--progress-file) counts 4 frames, or after 30 s, and waits
# for it; the status is the run's.
interrupt_part_way() {
  for _ in $(seq 600); do
    grep -qE '^frame=([4-9]|[1-9][0-9])' "$2" 2>/dev/null && break
    sleep 0.05
  done
  kill -INT "$1"
  wait "$1"
}
# A long test is run in parts side by side (ctest gives the part's name as
# `only_part`, set before this file is sourced); `part NAME` says whether
# this run does the part NAME: with no part named, it does them all. A part
# named that the test never reaches is a name the test does not know, and
# fails, so that no part of a test is silently left out of the suite.
only_part=${only_part:-}
parts_reached=" "
part() {
  parts_reached="$parts_reached$1 "
  [ -z "$only_part" ] || [ "$only_part" = "$1" ]
}
# The last line of a test: the counts, and its status.
summary() {
  if [ -n "$only_part" ]; then
    case $parts_reached in
      *" $only_part "*) ;;
      *) echo "FAIL: the test has no part named '$only_part' (its parts:$parts_reached)"
         failed=$((failed + 1)) ;;
    esac
  fi
  echo "$passed passed, $failed failed"
  [ $failed -eq 0 ]
}
