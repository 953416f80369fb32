#!/bin/bash
# --estimate-noise and --preset auto on a real camera clip with noise added:
# the estimate's output form (from a file and from a pipe, colour and mono),
# auto's line on standard error standing for exactly the settings it used
# and giving each candidate's estimated error,
# explicit options winning over auto's, the same output for any number of
# threads and through a pipe, and clips shorter than the frames it looks at;
# --motion tried and taken on the moving clip, not tried on still frames;
# and footage that changes after the frames auto first chooses on: where it
# chooses again (the motion, the cuts given or the run's), what it takes back
# untried, and a preview, which chooses for no frame after its own.
# The suite runs its four parts (choice, changes, jumps, cuts) side by
# side.
# Usage: auto_preset_test.sh VELMORA CLIPS_DIR FETCH_CLIPS [PART]
set -u
velmora=$1
clips=$2
fetch=$3
only_part=${4:-}
clip_packages=python3-imageio  # cockatoo.mp4
. "$(dirname "$0")/clip_checks.sh"
same() { cmp -s "$1" "$2"; }
run() { "$velmora" --quiet "$@"; }

if part choice; then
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
fi

if part changes || part jumps || part cuts; then
# Footage that changes after the frames auto first chooses on, with noise of
# sigma about 5 (ffmpeg's fixed seed) on fine texture, where four neighbours
# with all of the threshold in time and no window suit the still frames: a
# camera still for 13 frames that then pans; one that pans from 13 to 25 and
# stops; a shape that is still and then jumps across the picture (a large one
# and a small one); and two still shots, the second of a picture from the
# camera clip and much noisier.
# Each is chosen on again where it changes, the line saying from which frame,
# and comes out less noisy than it went in.
texture() { echo "color=gray:s=480x270,noise=alls=100:all_seed=$1,gblur=sigma=0.8"; }
ff -f lavfi -i "$(texture 5)" -frames:v 1 "$dir/texture.png"
ff -f lavfi -i "$(texture 9)" -frames:v 1 "$dir/shape.png"
ff -i "$clips/cockatoo.mp4" -frames:v 1 -vf scale=192:108 "$dir/picture.png"
still_texture="[0]crop=192:108:40:40"
changing() {  # changing NAME FRAMES NOISE FILTER: NAME.clean.y4m and NAME.y4m, noisy
  ff -loop 1 -i "$dir/texture.png" -loop 1 -i "$dir/shape.png" -loop 1 -i "$dir/picture.png" \
    -filter_complex "$4,format=yuv420p" \
    -frames:v "$2" -f yuv4mpegpipe "$dir/$1.clean.y4m"
  ff -f yuv4mpegpipe -i "$dir/$1.clean.y4m" -vf "$3" -f yuv4mpegpipe "$dir/$1.y4m"
}
changing pan 30 "noise=alls=9:allf=t" "[0]crop=192:108:x='if(lt(n,13),40,40+(n-12)*4)':y=40"
changing pan_stop 32 "noise=alls=9:allf=t" \
  "[0]crop=192:108:x='40+4*(min(max(n,12),25)-12)':y=40"
# (The overlay moves the shape from frame 12; the choice holds over the 13
# frames it was made on.)
changing jump 30 "noise=alls=9:allf=t" \
  "$still_texture[bg];[1]crop=96:96:0:0[p];[bg][p]overlay=x='if(lt(n,13),0,mod((n-12)*16,96))':y=6"
# A smaller shape, a seventh of the picture: most of the picture stays still.
changing small_jump 30 "noise=alls=9:allf=t" \
  "$still_texture[bg];[1]crop=56:56:0:0[p];[bg][p]overlay=x='if(lt(n,13),0,mod((n-12)*16,136))':y=26"
second_shot="trim=start_frame=15,setpts=PTS-STARTPTS"
changing cut 30 "noise=alls=4:allf=t,split[a][b];[a]trim=end_frame=15[c];[b]$second_shot,noise=alls=20:allf=t[d];[c][d]concat" \
  "$still_texture,trim=end_frame=15[a];[2]$second_shot[b];[a][b]concat"
# Another take of the same still picture, much noisier: a cut the detector
# cannot see, given in a file. (The cut between shots is found by the run,
# below.)
changing retake 30 "noise=alls=4:allf=t,split[a][b];[a]trim=end_frame=15[c];[b]$second_shot,noise=alls=20:allf=t[d];[c][d]concat" \
  "$still_texture"
luma_psnr() {  # luma_psnr A B: PSNR-Y of A against B, in dB
  ffmpeg -nostdin -f yuv4mpegpipe -i "$1" -f yuv4mpegpipe -i "$2" -lavfi psnr -f null - 2>&1 |
    sed -n 's/.*PSNR y:\([0-9.]*\).*/\1/p'
}
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 >= b + 0 && a != "") }'; }
frames_of() {  # frames_of INPUT FIRST END OUTPUT: frames FIRST .. END - 1, as a stream
  ff -f yuv4mpegpipe -i "$1" -vf "trim=start_frame=$2:end_frame=$3" -f yuv4mpegpipe "$4"
}
raw() { ff -f yuv4mpegpipe -i "$1" -f rawvideo "$2"; }
options_from() {  # options_from LINES FRAME: the options of the line for the part from FRAME
  if [ "$2" -eq 0 ]; then
    sed -n '1s/.*: --preset auto is //p' "$1"
  else
    sed -n "s/^velmora: from frame $2 (.*: --preset auto is //p" "$1"
  fi
}
fi

# The cuts are given (none, where not in the row): a part filtered alone
# would end or begin with a cut the detector finds at the ends of a clip,
# where it has less to compare. Auto chooses again at the cuts given, as at
# those the run detects (below), not at those it would detect itself.
# A choice made again on motion like that of one made before in the shot
# takes that one again, untried ("as at frame 0"): the panning camera that
# stops gets back the still camera's choice.
# chosen_again <ROWS: the checks of each row, read as
# name | the cuts given | each frame a part begins from (why) or (why, as at frame N)
chosen_again() {
while IFS='|' read -r name cuts parts; do
  echo "$cuts" | tr ' ' '\n' >"$dir/cuts"
  run --threads 1 --preset auto --cuts "$dir/cuts" "$dir/$name.y4m" "$dir/one.y4m" 2>"$dir/one_line"
  run --threads 8 --preset auto --cuts "$dir/cuts" "$dir/$name.y4m" "$dir/eight.y4m" \
    2>"$dir/eight_line"
  check "$name: the same lines for 1 and 8 threads" same "$dir/one_line" "$dir/eight_line"
  check "$name: the same output for 1 and 8 threads" same "$dir/one.y4m" "$dir/eight.y4m"
  check "$name: the still frames it first chooses on are not tried with --motion" \
    test "$(head -n 1 "$dir/one_line" | grep -c -- "--motion")" -eq 0
  IFS=';' read -ra begins <<<"$parts"
  check "$name: a line for each part from frame 0, ${#begins[@]} more ($(cat "$dir/one_line"))" \
    test "$(grep -c "^velmora: from frame " "$dir/one_line")" -eq "${#begins[@]}" -a \
    "$(wc -l <"$dir/one_line")" -eq $((${#begins[@]} + 1))
  starts=(0)
  for begin in "${begins[@]}"; do
    from=${begin%% *}
    starts+=("$from")
    # A choice made there says what it found; one taken again says only what it is.
    case $begin in
    *"as at frame "*) form=": --preset auto is --" ;;
    *) form=", noise .*: --preset auto is --" ;;
    esac
    check "$name: chosen again from frame $begin" \
      grep -q "^velmora: from frame ${begin//[()]/[()]}$form" "$dir/one_line"
    if [[ $begin == *"as at frame "* ]]; then
      at=${begin##*as at frame }
      check "$name: the part from frame $from has the options of the part from frame ${at%)}" \
        test "$(options_from "$dir/one_line" "$from")" = "$(options_from "$dir/one_line" "${at%)}")"
    fi
  done
  noisy=$(luma_psnr "$dir/$name.y4m" "$dir/$name.clean.y4m")
  filtered=$(luma_psnr "$dir/one.y4m" "$dir/$name.clean.y4m")
  check "$name: the output ($filtered dB) no noisier than the input ($noisy dB)" \
    at_least "$filtered" "$noisy"
  # Each part is filtered as a clip of its own with the options its line gives.
  raw "$dir/one.y4m" "$dir/whole.raw"
  : >"$dir/parts.raw"
  starts+=(1000)
  for ((k = 0; k + 1 < ${#starts[@]}; ++k)); do
    frames_of "$dir/$name.y4m" "${starts[k]}" "${starts[k + 1]}" "$dir/part.y4m"
    # shellcheck disable=SC2046
    run --threads 1 $(options_from "$dir/one_line" "${starts[k]}") "$dir/part.y4m" "$dir/part_out.y4m"
    raw "$dir/part_out.y4m" "$dir/part.raw"
    cat "$dir/part.raw" >>"$dir/parts.raw"
  done
  check "$name: each part is what its line's options give on the part alone" \
    cmp -s "$dir/whole.raw" "$dir/parts.raw"
done
}

if part changes; then
chosen_again <<'ROWS'
pan||13 (the motion changes)
pan_stop||13 (the motion changes);26 (the motion changes, as at frame 0)
ROWS
fi

if part jumps; then
chosen_again <<'ROWS'
jump||13 (the motion changes)
small_jump||13 (the motion changes)
retake|15|15 (a cut)
ROWS

fi

if part cuts; then
# The cuts the run detects (auto's default): chosen again at the cut, which
# the run bounds the shots with and writes, for any threads.
for threads in 1 8; do
  run --threads "$threads" --preset auto --write-cuts "$dir/cuts_$threads" "$dir/cut.y4m" \
    "$dir/detected_$threads.y4m" 2>"$dir/detected_line_$threads"
done
check "detected cuts: chosen again at the cut ($(cat "$dir/detected_line_1"))" \
  grep -q "^velmora: from frame 15 (a cut), noise .*--detect-cuts$" "$dir/detected_line_1"
check "detected cuts: the cut written ($(tr '\n' ' ' <"$dir/cuts_1"))" grep -qx "15 I" "$dir/cuts_1"
check "detected cuts: the same lines, cuts and output for 1 and 8 threads" \
  eval 'same "$dir/detected_line_1" "$dir/detected_line_8" && same "$dir/cuts_1" "$dir/cuts_8" &&
    same "$dir/detected_1.y4m" "$dir/detected_8.y4m"'

# A preview chooses for no frame after its own (pan changes from frame 13),
# and shows its frame as the whole run gives it: the part from 13 bounds
# frame 10's neighbours there too.
run --preset auto --preview 10 "$dir/preview.png" "$dir/pan.y4m" 2>"$dir/preview_line"
check "--preview 10: one line, the first choice's ($(cat "$dir/preview_line"))" \
  test "$(wc -l <"$dir/preview_line")" -eq 1 -a "$(grep -c "from frame" "$dir/preview_line")" -eq 0
run --preset auto "$dir/pan.y4m" "$dir/pan_whole.y4m" 2>/dev/null
# The whole run's frame 10 in the same picture, unfiltered (no neighbours, no window).
run --neighbours 0 --preview 10 "$dir/whole.png" "$dir/pan_whole.y4m"
panel() {  # panel PNG K: the K-th picture of a preview, from 0 (192 wide, gaps of 4)
  ff -i "$1" -vf "crop=192:108:$(($2 * 196)):0" -f rawvideo -pix_fmt rgb24 "$dir/panel$2.rgb"
  cat "$dir/panel$2.rgb"
}
check "--preview 10: the frame is the whole run's" \
  cmp -s <(panel "$dir/preview.png" 1) <(panel "$dir/whole.png" 0)
fi

summary
