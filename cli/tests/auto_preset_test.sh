#!/bin/bash
# --estimate-noise and --preset auto on a real camera clip with noise added:
# the estimate's output form (from a file and from a pipe, colour and mono),
# auto's line on standard error standing for exactly the settings it used
# and giving each candidate's estimated error,
# explicit options winning over auto's, the same output for any number of
# threads and through a pipe, and clips shorter than the frames it looks at.
# Usage: auto_preset_test.sh VELMORA CLIPS_DIR FETCH_CLIPS
set -u
velmora=$1
clips=$2
fetch=$3
clip_packages=python3-imageio  # cockatoo.mp4
. "$(dirname "$0")/clip_checks.sh"
same() { cmp -s "$1" "$2"; }
run() { "$velmora" --quiet "$@"; }

# Eight frames at 192x108, with noise of sigma about 6 (ffmpeg's fixed seed).
ffmpeg -v error -nostdin -i "$clips/cockatoo.mp4" -an -frames:v 8 \
  -vf "scale=192:108,noise=alls=20:allf=t" -pix_fmt yuv420p -f yuv4mpegpipe "$dir/noisy.y4m"
ffmpeg -v error -nostdin -f yuv4mpegpipe -i "$dir/noisy.y4m" -frames:v 2 -pix_fmt gray \
  -f yuv4mpegpipe "$dir/mono.y4m"
# And without noise: the lowest level, a single candidate taken untried.
ffmpeg -v error -nostdin -i "$clips/cockatoo.mp4" -an -frames:v 4 -vf scale=192:108 \
  -pix_fmt yuv420p -f yuv4mpegpipe "$dir/clean.y4m"

# The estimate: one "name value" line per figure, two decimals.
figure='[0-9]+\.[0-9]{2}'
run --estimate-noise "$dir/noisy.y4m" >"$dir/estimate" 2>"$dir/err"
check "--estimate-noise prints sigma per plane, motion and frames ($(tr '\n' ' ' <"$dir/estimate"))" \
  grep -qzE "^sigma_y $figure
sigma_cb $figure
sigma_cr $figure
motion $figure
frames 5
\$" "$dir/estimate"
check "--estimate-noise writes nothing on standard error" test ! -s "$dir/err"
run --estimate-noise - <"$dir/noisy.y4m" >"$dir/piped_estimate"
check "--estimate-noise reads a pipe" same "$dir/estimate" "$dir/piped_estimate"
run --estimate-noise "$dir/mono.y4m" >"$dir/mono_estimate"
check "--estimate-noise gives luma only for mono, from 2 frames" \
  grep -qzE "^sigma_y $figure
motion $figure
frames 2
\$" "$dir/mono_estimate"
run --estimate-noise "$dir/noisy.y4m" "$dir/out.y4m" 2>"$dir/err"
check "--estimate-noise refuses an OUTPUT" \
  grep -qx "velmora: --estimate-noise takes one INPUT (a path, or -) and nothing else" "$dir/err"

# auto's line, and the options it gives back.
chosen() {
  sed -n 's/^velmora: noise .* (8-bit codes, [0-9] frames)\(; estimated squared error of the candidates [0-9. ]*, then [0-9]* steps\{0,1\} to [0-9.]*\)\{0,1\}: --preset auto is //p' "$1"
}
auto_case() {  # auto_case NAME INPUT EXPLICIT...: auto equals the options its line gives
  local name=$1 input=$2
  shift 2
  run --threads 1 --preset auto "$@" "$input" "$dir/auto.y4m" 2>"$dir/line"
  local options
  options=$(chosen "$dir/line")
  check "$name: one line on standard error ($(cat "$dir/line"))" \
    test -n "$options" -a "$(wc -l <"$dir/line")" -eq 1
  # shellcheck disable=SC2086
  run --threads 1 $options "$input" "$dir/given.y4m"
  check "$name: the options it prints give the same output" same "$dir/auto.y4m" "$dir/given.y4m"
}
auto_case "colour" "$dir/noisy.y4m"
auto_case "mono, 2 frames" "$dir/mono.y4m"
auto_case "clean, one candidate" "$dir/clean.y4m"
auto_case "explicit options" "$dir/noisy.y4m" --neighbours 1 --luma-only --spatial vertical
check "explicit options win over auto's ($(chosen "$dir/line"))" \
  grep -qE -- "--neighbours 1 .*--spatial vertical .*--luma-only" "$dir/line"

run --threads 1 --preset auto "$dir/noisy.y4m" "$dir/one.y4m" 2>"$dir/one_line"
run --threads 8 --preset auto "$dir/noisy.y4m" "$dir/eight.y4m" 2>"$dir/eight_line"
check "auto: the same candidates' errors and choice for 1 and 8 threads ($(cat "$dir/one_line"))" \
  same "$dir/one_line" "$dir/eight_line"
check "auto: the same output for 1 and 8 threads" same "$dir/one.y4m" "$dir/eight.y4m"
run --threads 8 --preset auto - - <"$dir/noisy.y4m" >"$dir/piped.y4m" 2>/dev/null
check "auto: the same output through a pipe" same "$dir/one.y4m" "$dir/piped.y4m"
summary
