#!/bin/bash
# VELMORA_CPU: every kernel set gives the same stream, byte for byte, on the
# real camera clips of Debian's python3-imageio package (8-bit 4:2:0, whose
# conversions have vector forms, and 10-bit 4:2:2, whose have not) across
# the controls and with --motion (its block sums and blend); a value that names no set stops the tool with one line and
# status 2 before it writes anything, and an empty one is no cap.
# Usage: kernel_sets_test.sh VELMORA CLIPS_DIR FETCH_SCRIPT
set -u
velmora=$1
clips=$2
fetch=$3
clip_packages=python3-imageio
. "$(dirname "$0")/clip_checks.sh"

# Wider than a spatial tile (256 columns), with an odd height.
ffmpeg -v error -nostdin -i "$clips/realshort.mp4" -an -vf scale=300:171 -frames:v 7 \
  -pix_fmt yuv420p -f yuv4mpegpipe "$dir/in8.y4m"
ffmpeg -v error -nostdin -i "$clips/realshort.mp4" -an -vf scale=300:171 -frames:v 7 \
  -pix_fmt yuv422p10le -strict -1 -f yuv4mpegpipe "$dir/in10.y4m"
printf '0\n4\n' >"$dir/keyframes.txt"
keyframes="--keyframes $dir/keyframes.txt --keyframe-bound"
controls=(
  ""
  "--neighbours 4 --threshold 100 --luma-percent 60 --chroma-percent 45 --extend-threshold"
  "--neighbours 0 --spatial 3x3"
  "--spatial vertical --weighted --degree 30"
  "--spatial 5x5 --luma-only"
  "--spatial 3x3 --weighted --degree 70"
  "--neighbours 3 --spatial 5x5 --weighted --degree 100 $keyframes"
  "--neighbours 3 --threshold 80 --luma-percent 60 --chroma-percent 60 --spatial 3x3 --motion"
)
for input in in8 in10; do
  for i in "${!controls[@]}"; do
    # shellcheck disable=SC2086  # the controls are words
    VELMORA_CPU=scalar "$velmora" --quiet ${controls[$i]} "$dir/$input.y4m" "$dir/scalar.y4m"
    check "$input, controls '${controls[$i]}': the frames change" \
      bash -c "! cmp -s '$dir/$input.y4m' '$dir/scalar.y4m'"
    for kernels in sse2 avx2; do
      # shellcheck disable=SC2086
      VELMORA_CPU=$kernels "$velmora" --quiet ${controls[$i]} "$dir/$input.y4m" "$dir/out.y4m"
      check "$input, controls '${controls[$i]}': VELMORA_CPU='$kernels' gives the scalar stream" \
        cmp -s "$dir/scalar.y4m" "$dir/out.y4m"
    done
  done
done

# Empty: no cap.
VELMORA_CPU= "$velmora" --quiet "$dir/in8.y4m" "$dir/uncapped.y4m"
check "VELMORA_CPU='' filters" [ -s "$dir/uncapped.y4m" ]
VELMORA_CPU=scalar "$velmora" --quiet "$dir/in8.y4m" "$dir/scalar.y4m"
check "VELMORA_CPU='' gives the scalar stream" cmp -s "$dir/scalar.y4m" "$dir/uncapped.y4m"

for value in bogus AVX2 avx512 " sse2"; do
  VELMORA_CPU=$value "$velmora" --quiet "$dir/in8.y4m" "$dir/refused.y4m" 2>"$dir/err"
  status=$?
  check "VELMORA_CPU='$value' ends with status 2 (it was $status)" [ $status -eq 2 ]
  check "VELMORA_CPU='$value' is named on one line" \
    [ "$(cat "$dir/err")" = "velmora: VELMORA_CPU is '$value': it may be scalar, sse2 or avx2" ]
  check "VELMORA_CPU='$value' writes no output" [ ! -e "$dir/refused.y4m" ]
done

summary
