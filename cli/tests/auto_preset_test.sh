#!/bin/bash
# --estimate-noise and --preset auto on a real camera clip with noise added:
# the estimate's output form (from a file and from a pipe, colour and mono),
# auto's line on standard error standing for exactly the settings it used
# and giving each candidate's estimated error,
# explicit options winning over auto's, the same output for any number of
# threads and through a pipe, and clips shorter than the frames it looks at;
# --motion tried and taken on the moving clip, not tried on still frames;
# and footage that changes after the frames auto first chooses on.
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
  local steps=', then [0-9]* steps\{0,1\} to [0-9.]*'
  sed -n "s/^velmora: noise .* (8-bit codes, [0-9] frames)\(; estimated squared error of the candidates [0-9. ]*$steps\(; with --motion [0-9.]*\($steps\)\{0,1\}\)\{0,1\}\)\{0,1\}: --preset auto is //p" "$1"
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
# The hand-held clip moves: auto tries its best setting with the neighbours
# moved onto the frame, and here takes it (the check above holds the output
# to --motion's).
check "moving footage: auto tries --motion and takes it ($(cat "$dir/line"))" \
  grep -qE -- "; with --motion [0-9.]+, then [0-9]+ steps? to [0-9.]+: .* --motion\$" "$dir/line"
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
# Footage that changes after the frames auto first chooses on, with noise of
# sigma about 5 (ffmpeg's fixed seed) on fine texture, where four neighbours
# with all of the threshold in time and no window suit the still frames: a
# camera still for 13 frames that then pans; a shape that is still and then
# jumps across the picture (a large one and a small one); and two still
# shots, the second of a picture from the camera clip and much noisier.
# Each is chosen on again where it changes, the line saying from which frame,
# and comes out less noisy than it went in.
texture() { echo "color=gray:s=480x270,noise=alls=100:all_seed=$1,gblur=sigma=0.8"; }
ff -f lavfi -i "$(texture 5)" -frames:v 1 "$dir/texture.png"
ff -f lavfi -i "$(texture 9)" -frames:v 1 "$dir/shape.png"
ff -i "$clips/cockatoo.mp4" -frames:v 1 -vf scale=192:108 "$dir/picture.png"
still_texture="[0]crop=192:108:40:40"
changing() {  # changing NAME NOISE FILTER: NAME.clean.y4m (30 frames) and NAME.y4m, noisy
  ff -loop 1 -i "$dir/texture.png" -loop 1 -i "$dir/shape.png" -loop 1 -i "$dir/picture.png" \
    -filter_complex "$3,format=yuv420p" \
    -frames:v 30 -f yuv4mpegpipe "$dir/$1.clean.y4m"
  ff -f yuv4mpegpipe -i "$dir/$1.clean.y4m" -vf "$2" -f yuv4mpegpipe "$dir/$1.y4m"
}
changing pan "noise=alls=9:allf=t" "[0]crop=192:108:x='if(lt(n,13),40,40+(n-12)*4)':y=40"
# (The overlay moves the shape from frame 12; the choice holds over the 13
# frames it was made on.)
changing jump "noise=alls=9:allf=t" \
  "$still_texture[bg];[1]crop=96:96:0:0[p];[bg][p]overlay=x='if(lt(n,13),0,mod((n-12)*16,96))':y=6"
# A smaller shape, a seventh of the picture: most of the picture stays still.
changing small_jump "noise=alls=9:allf=t" \
  "$still_texture[bg];[1]crop=56:56:0:0[p];[bg][p]overlay=x='if(lt(n,13),0,mod((n-12)*16,136))':y=26"
second_shot="trim=start_frame=15,setpts=PTS-STARTPTS"
changing cut "noise=alls=4:allf=t,split[a][b];[a]trim=end_frame=15[c];[b]$second_shot,noise=alls=20:allf=t[d];[c][d]concat" \
  "$still_texture,trim=end_frame=15[a];[2]$second_shot[b];[a][b]concat"
luma_psnr() {  # luma_psnr A B: PSNR-Y of A against B, in dB
  ffmpeg -nostdin -f yuv4mpegpipe -i "$1" -f yuv4mpegpipe -i "$2" -lavfi psnr -f null - 2>&1 |
    sed -n 's/.*PSNR y:\([0-9.]*\).*/\1/p'
}
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 >= b + 0 && a != "") }'; }
frames_of() {  # frames_of INPUT FIRST END OUTPUT: frames FIRST .. END - 1, as a stream
  ff -f yuv4mpegpipe -i "$1" -vf "trim=start_frame=$2:end_frame=$3" -f yuv4mpegpipe "$4"
}
raw() { ff -f yuv4mpegpipe -i "$1" -f rawvideo "$2"; }
# No cuts given, none detected by the filter: a part filtered alone would end
# or begin with a cut the detector finds at the ends of a clip, where it has
# less to compare. (auto still chooses again at the cuts it finds.)
: >"$dir/no_cuts"
# name | the frame the choice is made again from | why
while IFS='|' read -r name from why; do
  run --threads 1 --preset auto --cuts "$dir/no_cuts" "$dir/$name.y4m" "$dir/one.y4m" 2>"$dir/one_line"
  run --threads 8 --preset auto --cuts "$dir/no_cuts" "$dir/$name.y4m" "$dir/eight.y4m" \
    2>"$dir/eight_line"
  check "$name: the same lines for 1 and 8 threads" same "$dir/one_line" "$dir/eight_line"
  check "$name: the same output for 1 and 8 threads" same "$dir/one.y4m" "$dir/eight.y4m"
  check "$name: the still frames it first chooses on are not tried with --motion" \
    test "$(head -n 1 "$dir/one_line" | grep -c -- "--motion")" -eq 0
  check "$name: chosen again from frame $from ($why), said once ($(cat "$dir/one_line"))" \
    test "$(grep -c "^velmora: from frame " "$dir/one_line")" -eq 1 -a \
    "$(grep -c "^velmora: from frame $from ($why), noise .*: --preset auto is --" "$dir/one_line")" -eq 1
  noisy=$(luma_psnr "$dir/$name.y4m" "$dir/$name.clean.y4m")
  filtered=$(luma_psnr "$dir/one.y4m" "$dir/$name.clean.y4m")
  check "$name: the output ($filtered dB) no noisier than the input ($noisy dB)" \
    at_least "$filtered" "$noisy"
  # Each part is filtered as a clip of its own with the options its line gives.
  frames_of "$dir/$name.y4m" 0 "$from" "$dir/first.y4m"
  frames_of "$dir/$name.y4m" "$from" 30 "$dir/second.y4m"
  first=$(sed -n '1s/.*: --preset auto is //p' "$dir/one_line")
  second=$(sed -n '2s/.*: --preset auto is //p' "$dir/one_line")
  # shellcheck disable=SC2086
  run --threads 1 $first "$dir/first.y4m" "$dir/first_out.y4m"
  # shellcheck disable=SC2086
  run --threads 1 $second "$dir/second.y4m" "$dir/second_out.y4m"
  raw "$dir/first_out.y4m" "$dir/first.raw"
  raw "$dir/second_out.y4m" "$dir/second.raw"
  raw "$dir/one.y4m" "$dir/whole.raw"
  check "$name: each part is what its line's options give on the part alone" \
    cmp -s "$dir/whole.raw" <(cat "$dir/first.raw" "$dir/second.raw")
done <<'ROWS'
pan|13|the motion changes
jump|13|the motion changes
small_jump|13|the motion changes
cut|15|a cut
ROWS
summary
