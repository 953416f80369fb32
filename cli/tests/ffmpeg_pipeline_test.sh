#!/bin/bash
# ffmpeg | velmora | ffmpeg on the real camera clips of Debian's
# python3-imageio package, kept small (a few frames, scaled down): the
# filtered stream is one ffmpeg reads back, threshold 0 gives the decoded
# frames back exactly at 8, 10 and 12 bits, the result is the same from a
# pipe as from a file and on any number of threads, and the preview is a PNG
# of the three panels.
# Usage: ffmpeg_pipeline_test.sh VELMORA CLIPS_DIR FETCH_SCRIPT
set -u
velmora=$1
clips=$2
fetch=$3
clip_packages=python3-imageio
. "$(dirname "$0")/clip_checks.sh"

# decode CLIP WxH FRAMES PIX_FMT: the clip's first frames as YUV4MPEG2 on standard output.
decode() {
  ffmpeg -v error -nostdin -i "$clips/$1" -an -vf "scale=$2" -frames:v "$3" -pix_fmt "$4" \
    -strict -1 -f yuv4mpegpipe -
}
# md5s FILE: the frame checksums of a stream ffmpeg reads from standard input.
md5s() { ffmpeg -v error -nostdin -f yuv4mpegpipe -i - -f framemd5 - | grep -v '^#'; }
frames_in() { wc -l <"$1"; }
differ() { ! cmp -s "$1" "$2"; }

# 8-bit 4:2:0, default settings, from pipe to pipe. The clip is decoded once.
decode realshort.mp4 64:48 8 yuv420p >"$dir/rs.y4m"
md5s <"$dir/rs.y4m" >"$dir/rs.md5"
cat "$dir/rs.y4m" | "$velmora" --quiet - - | tee "$dir/rs_piped.y4m" | md5s >"$dir/out.md5"
check "ffmpeg reads back all 8 frames" [ "$(frames_in "$dir/out.md5")" -eq 8 ]
check "the default settings change the frames" differ "$dir/rs.md5" "$dir/out.md5"
"$velmora" --quiet "$dir/rs.y4m" "$dir/rs_file.y4m"
check "pipe and file give the same stream" cmp -s "$dir/rs_piped.y4m" "$dir/rs_file.y4m"
cat "$dir/rs.y4m" | "$velmora" --quiet --threshold 0 - - | md5s >"$dir/zero.md5"
check "threshold 0 gives the frames back, 8-bit 4:2:0" cmp -s "$dir/rs.md5" "$dir/zero.md5"

# 10-bit 4:2:2 and 12-bit mono.
for fmt in yuv422p10le gray12le; do
  decode realshort.mp4 50:36 6 $fmt >"$dir/$fmt.y4m"
  md5s <"$dir/$fmt.y4m" >"$dir/$fmt.md5"
  "$velmora" --quiet --threshold 0 - - <"$dir/$fmt.y4m" | md5s >"$dir/$fmt.zero.md5"
  check "threshold 0 gives the frames back, $fmt" cmp -s "$dir/$fmt.md5" "$dir/$fmt.zero.md5"
  "$velmora" --quiet --threshold 80 --spatial 3x3 - - <"$dir/$fmt.y4m" | md5s >"$dir/$fmt.out.md5"
  check "$fmt is filtered and read back" [ "$(frames_in "$dir/$fmt.out.md5")" -eq 6 ]
  check "$fmt frames change" differ "$dir/$fmt.md5" "$dir/$fmt.out.md5"
done

# 4:4:4 with an odd height, every control at once, on one thread and on several.
decode cockatoo.mp4 80:45 7 yuv444p >"$dir/ck.y4m"
printf '0\n# a scene change\n4 I\n' >"$dir/keyframes.txt"
options=(--quiet --neighbours 3 --threshold 70 --spatial 5x5 --weighted --degree 80
         --keyframes "$dir/keyframes.txt" --keyframe-bound --select 1:6)
"$velmora" "${options[@]}" --threads 1 "$dir/ck.y4m" "$dir/ck1.y4m"
"$velmora" "${options[@]}" --threads 5 "$dir/ck.y4m" "$dir/ck5.y4m"
check "one thread and five give the same stream" cmp -s "$dir/ck1.y4m" "$dir/ck5.y4m"
md5s <"$dir/ck1.y4m" >"$dir/ck.md5"
check "ffmpeg reads back the 4:4:4 frames" [ "$(frames_in "$dir/ck.md5")" -eq 7 ]
size=$(ffprobe -v error -f yuv4mpegpipe -show_entries stream=width,height,pix_fmt -of csv=p=0 "$dir/ck1.y4m")
check "the 4:4:4 stream keeps its shape ($size)" [ "$size" = "80,45,yuv444p" ]

# The preview of frame 3, from a pipe (its pixels are checked by preview_test.sh).
cat "$dir/rs.y4m" | "$velmora" --quiet --preview 3 "$dir/p.png" -
size=$(ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 "$dir/p.png")
check "the preview is a PNG of three panels ($size)" [ "$size" = "png,200,48" ]

summary
