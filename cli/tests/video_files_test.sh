#!/bin/bash
# Video files in and out through FFmpeg's libraries, on short files made here
# with Debian's ffmpeg from the real camera clips: the frames are those the
# YUV4MPEG2 pipeline gives (with a lossless encoder), the other streams,
# chapters, tags and timestamps come through untouched (sound a container
# cannot hold converted, whole and in time; a rotation it cannot hold
# turned into the frames, as ffmpeg shows it), an alpha plane
# comes through unfiltered or is said to be dropped, an encoder that takes
# another pixel format gets the frames converted, the default encoders keep
# their settings, a YUV4MPEG2 stream keeps its timing in a container, each
# bad case is one line with no output, an interrupted .mp4 is a playable
# prefix, the progress line on a terminal (standard error on a
# pseudo-terminal) counts to the total and 100 %, the progress file is
# ffmpeg's -progress format, the figures of both agree with each other, and
# a YUV4MPEG2 stream's rate, pixel aspect, fields and range tag the file
# written from it.
# The suite runs its six parts (frames, formats, cameras, editors,
# conversions, errors) side by side.
# Usage: video_files_test.sh VELMORA CLIPS_DIR FETCH_SCRIPT [PART]
set -u
velmora=$1
clips=$2
fetch=$3
only_part=${4:-}
clip_packages=python3-imageio
. "$(dirname "$0")/clip_checks.sh"

src=$clips/realshort.mp4
small=(-vf scale=160:120 -t 0.6)

one_line_saying() { [ "$(wc -l <"$1")" -eq 1 ] && grep -q -- "$2" "$1"; }

# ---- The sources -----------------------------------------------------------
printf '1\n00:00:00,100 --> 00:00:00,400\nhello\n' >"$dir/subs.srt"
printf ';FFMETADATA1\ntitle=a film\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=300\ntitle=one\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=300\nEND=600\ntitle=two\n' >"$dir/chapters.txt"
ff -i "$src" "${small[@]}" -c:v libx264 -pix_fmt yuv420p -c:a aac -metadata title=phone "$dir/h264.mp4"
ff -i "$src" -i "$dir/subs.srt" -i "$dir/chapters.txt" -map 0:v -map 0:a -map 0:a -map 1 \
  -map_metadata 2 -map_chapters 2 "${small[@]}" -c:v libx265 -x265-params log-level=none \
  -pix_fmt yuv422p10le -c:a:0 aac -c:a:1 flac -c:s srt -metadata:s:a:1 language=fra \
  -disposition:a:1 0 -color_primaries bt709 -color_trc bt709 -colorspace bt709 "$dir/hevc.mkv"
# Variable frame rate: a gap after frame 6.
ff -i "$src" "${small[@]}" -vf "scale=160:120,setpts='N/(30*TB)+gte(N,6)*0.25/TB'" \
  -fps_mode passthrough -c:v ffv1 -an "$dir/vfr.mkv"
ff -i "$src" "${small[@]}" -pix_fmt nv12 -c:v rawvideo -an "$dir/nv12.nut"
ff -i "$src" "${small[@]}" -pix_fmt rgb24 -c:v rawvideo -an "$dir/rgb.nut"
ff -i "$src" "${small[@]}" -pix_fmt yuvj420p -c:v mjpeg -an "$dir/yuvj.mkv"
# Alpha: a ramp, planar (yuva420p in FFV1, with sound), packed (RGBA PNG in
# .mov) and beside grey (ya8).
ramp="format=yuva444p,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='X+2*Y'"
ff -i "$src" "${small[@]}" -vf "scale=160:120,$ramp,format=yuva420p" -c:v ffv1 -c:a aac "$dir/yuva.mkv"
ff -i "$src" "${small[@]}" -vf "scale=160:120,$ramp,format=rgba" -c:v png -an "$dir/rgba.mov"
ff -i "$src" "${small[@]}" -vf "scale=160:120,$ramp,format=ya8" -c:v ffv1 -an "$dir/ya8.mkv"
ff -i "$src" "${small[@]}" -vf "scale=160:120,$ramp,format=ya16be" -c:v png -an "$dir/ya16.mov"
ff -i "$dir/h264.mp4" -c copy -metadata:s:v rotate=90 "$dir/rotated.mp4"
ff -i "$src" "${small[@]}" -c:v libx264 -c:a aac -movflags faststart "$dir/whole.mp4"
head -c $(($(stat -c %s "$dir/whole.mp4") * 2 / 3)) "$dir/whole.mp4" >"$dir/truncated.mp4"
# Cut exactly where a packet ends: every packet before the cut is whole, so
# only the frames the index lists and the file lacks tell that it is cut.
ff -i "$src" -vf scale=160:120 -t 1 -an -c:v libx264 -movflags faststart "$dir/packets.mp4"
packet_end=$(ffprobe -v error -select_streams v -show_entries packet=pos,size -of csv=p=0 \
  "$dir/packets.mp4" | awk -F, 'NR == 15 {print $1 + $2}')
head -c "$packet_end" "$dir/packets.mp4" >"$dir/cut_at_packet.mp4"
# A picture size that changes mid-stream: 160x120, then 320x240, in one .ts.
ff -i "$src" -vf scale=160:120 -frames:v 10 -an -c:v libx264 "$dir/small.ts"
ff -i "$src" -vf scale=320:240 -ss 0.4 -frames:v 10 -an -c:v libx264 "$dir/large.ts"
printf "file '%s'\nfile '%s'\n" "$dir/small.ts" "$dir/large.ts" >"$dir/sizes.txt"
ff -f concat -safe 0 -i "$dir/sizes.txt" -c copy "$dir/resized.ts"

# frames FILE [PIX_FMT]: each video frame's checksum, as decoded (or in PIX_FMT).
frames() { ff -i "$1" -map 0:v:0 ${2:+-pix_fmt $2} -f framemd5 - | grep -v '^#' | awk -F, '{print $6}'; }
# alpha FILE: each video frame's alpha plane's checksum.
alpha() { ff -i "$1" -map 0:v:0 -vf alphaextract,format=gray -f framemd5 - | grep -v '^#' | awk -F, '{print $6}'; }
# pipeline FILE PIX_FMT [FILTER]: the Y4M pipeline's frames, the reference.
# Every decoded frame once (ffmpeg would make a variable rate constant).
pipeline() {
  ff -i "$1" -map 0:v:0 -fps_mode passthrough ${2:+-pix_fmt $2} ${3:+-vf $3} -strict -1 \
    -f yuv4mpegpipe - | "$velmora" --quiet --threads 2 --preset medium - - | frames -
}
# The flags the tool gives libswscale, for a reference that scales or
# converts as it does.
scaler_flags=bicubic+accurate_rnd+full_chroma_int
# probe FILE SECTION: the fields ffprobe shows, without those a new encoding changes.
probe() {
  ffprobe -v error -show_entries "$2" -of flat "$1" |
    grep -vE '\.(codec_name|codec_long_name|profile|codec_tag|codec_tag_string|bit_rate|bits_per_raw_sample|has_b_frames|level|refs|is_avc|nal_length_size|extradata_size|nb_frames|duration|duration_ts|encoder|ENCODER|DURATION|BPS|NUMBER_OF_FRAMES|NUMBER_OF_BYTES|_STATISTICS_TAGS|_STATISTICS_WRITING_APP|_STATISTICS_WRITING_DATE_UTC|probe_score|size|filename|format_name|format_long_name|nb_streams|closed_captions|film_grain|chroma_location|bits_per_sample|bits_per_coded_sample|vendor_id|handler_name|major_brand|minor_version|compatible_brands|max_bit_rate|pix_fmt|coded_width|coded_height|start_pts|start_time|r_frame_rate|avg_frame_rate|index)=' | sort
}
# The packets of every stream but the video, when there are any.
packets() { ff -i "$1" -map 0 -map -0:v:0 -c copy -f framemd5 - 2>/dev/null | grep -v '^#'; }

if part frames; then
# ---- Frames, streams and tags, source by source -----------------------------
# name | input | output | lossless encoder | reference pixel format (empty:
# as decoded) | ffmpeg's filter before the reference pipeline
while IFS='|' read -r name input output encoder pix reference_filter; do
  # shellcheck disable=SC2086
  "$velmora" --quiet --threads 2 --preset medium $encoder "$dir/$input" "$dir/$output" 2>"$dir/$name.err"
  status=$?
  check "$name: status 0 ($(head -c 200 "$dir/$name.err"))" [ $status -eq 0 ]
  pipeline "$dir/$input" "$pix" "$reference_filter" >"$dir/$name.want"
  frames "$dir/$output" "$pix" >"$dir/$name.got"
  check "$name: $(wc -l <"$dir/$name.got") frames, those of the Y4M pipeline" \
    cmp -s "$dir/$name.want" "$dir/$name.got"
  check "$name: the frames are filtered" [ "$(frames "$dir/$input" | head -3)" != "$(head -3 "$dir/$name.got")" ]
  # The timestamps ffmpeg's stream copy into the same container gives: the
  # streams shifted by the file's start, as the tool shifts them.
  ff -i "$dir/$input" -map 0 -c copy "$dir/$name.copy.${output##*.}"
  ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 "$dir/$name.copy.${output##*.}" | cut -d, -f1 | grep . >"$dir/$name.pts.in"
  ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 "$dir/$output" | cut -d, -f1 | grep . >"$dir/$name.pts.out"
  check "$name: the frames' timestamps" cmp -s "$dir/$name.pts.in" "$dir/$name.pts.out"
  packets "$dir/$input" >"$dir/$name.pk.in"
  packets "$dir/$output" >"$dir/$name.pk.out"
  check "$name: the other streams' packets byte for byte" cmp -s "$dir/$name.pk.in" "$dir/$name.pk.out"
  # Streams and tags against the input, or against ffmpeg's copy where the
  # output is another container.
  probed=$dir/$input
  [ "${input##*.}" = "${output##*.}" ] || probed=$dir/$name.copy.${output##*.}
  probe "$probed" stream:format:chapter >"$dir/$name.probe.in"
  probe "$dir/$output" stream:format:chapter >"$dir/$name.probe.out"
  for section in stream format chapter; do
    grep "^${section}s*\." "$dir/$name.probe.in" >"$dir/$name.$section.in"
    grep "^${section}s*\." "$dir/$name.probe.out" >"$dir/$name.$section.out"
    check "$name: ffprobe's ${section}s field by field ($(diff "$dir/$name.$section.in" "$dir/$name.$section.out" | grep '^[<>]' | head -4 | tr '\n' ' '))" \
      cmp -s "$dir/$name.$section.in" "$dir/$name.$section.out"
  done
done <<TABLE
h264|h264.mp4|h264.out.mp4|--encoder-options qp=0|
hevc|hevc.mkv|hevc.out.mkv|--encoder ffv1|
vfr|vfr.mkv|vfr.out.mkv|--encoder ffv1|
yuvj|yuvj.mkv|yuvj.out.mkv|--encoder ffv1|
rotated|rotated.mp4|rotated.out.mp4|--encoder-options qp=0|
nv12|nv12.nut|nv12.out.nut|--encoder ffv1|yuv420p
yuva|yuva.mkv|yuva.out.mkv|--encoder ffv1|yuv420p
resized mid-stream|resized.ts|resized.out.mkv|--encoder libx264 --encoder-options qp=0||scale=160:120:flags=$scaler_flags
TABLE
check "the chapters came through" grep -q 'title="two"' "$dir/hevc.chapter.out"
check "the rotation came through" grep -q 'rotation=90' "$dir/rotated.stream.out"
check "the second audio track's language and disposition came through" \
  grep -q 'language="fra"' "$dir/hevc.stream.out"
check "a converted format is said in one line" [ "$(grep -c 'nv12.*converted' "$dir/nv12.err")" -eq 1 ]
check "yuva: the alpha plane is the input's, bit for bit" cmp -s <(alpha "$dir/yuva.mkv") <(alpha "$dir/yuva.out.mkv")
"$velmora" --quiet --threads 2 --preset auto --encoder ffv1 "$dir/vfr.mkv" "$dir/vfr.auto.mkv" 2>/dev/null
ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 "$dir/vfr.auto.mkv" | cut -d, -f1 | grep . >"$dir/vfr.auto.pts"
check "--preset auto: the frames read ahead keep their timestamps" cmp -s "$dir/vfr.pts.in" "$dir/vfr.auto.pts"

fi

if part formats; then
# ---- Alpha and pixel formats the encoder chooses ------------------------------
# Every row: status 0, a file ffprobe reads with every frame, the stream as
# given, the line on standard error once (none: no line naming alpha or a
# conversion at the output), and the alpha plane the input's when kept.
# name | input | output | options | codec,pix_fmt,color_range | line | alpha kept
while IFS='|' read -r name input output options stream line kept; do
  # shellcheck disable=SC2086
  "$velmora" --quiet --threads 2 $options "$dir/$input" "$dir/$output" 2>"$dir/$name.err"
  status=$?
  check "$name: status 0 ($(head -c 200 "$dir/$name.err"))" [ $status -eq 0 ]
  n_in=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$dir/$input")
  n_out=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$dir/$output")
  check "$name: ffprobe reads every frame ($n_out of $n_in)" [ "${n_out:-none}" = "$n_in" ]
  got=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,pix_fmt,color_range -of csv=p=0 "$dir/$output")
  check "$name: $stream ($got)" [ "$got" = "$stream" ]
  if [ -n "$line" ]; then
    check "$name: said in one line ($(cat "$dir/$name.err"))" [ "$(grep -c "$line" "$dir/$name.err")" -eq 1 ]
  else
    check "$name: nothing said of alpha or the output ($(cat "$dir/$name.err"))" \
      [ "$(grep -c -e alpha -e "output '" "$dir/$name.err")" -eq 0 ]
  fi
  [ "$kept" = yes ] &&
    check "$name: the alpha plane is the input's, bit for bit" cmp -s <(alpha "$dir/$input") <(alpha "$dir/$output")
done <<'TABLE'
alpha into x264|yuva.mkv|yuva.out.mp4||h264,yuv420p,unknown|alpha plane is dropped: encoder libx264 takes no pixel format with alpha|no
alpha into YUV4MPEG2|yuva.mkv|yuva.out.y4m||rawvideo,yuv420p,tv|alpha plane is dropped: YUV4MPEG2 holds none|no
alpha into VP9|yuva.mkv|yuva.out.webm||vp9,yuv420p,tv||no
packed alpha|rgba.mov|rgba.out.mkv|--encoder ffv1|ffv1,yuva444p,tv||yes
grey and alpha|ya8.mkv|ya8.out.mkv|--encoder ffv1|ffv1,ya8,pc||yes
16-bit grey and alpha|ya16.mov|ya16.out.mov|--encoder png|png,ya16be,pc|encoded as ya16be, not ya16le, for encoder png (converted by libswscale)|yes
alpha into RGBA PNG|yuva.mkv|yuva.out.mov|--encoder png|png,rgba,pc|encoded as rgba, not yuva420p, for encoder png (converted by libswscale)|yes
MJPEG|h264.mp4|mjpeg.mkv|--encoder mjpeg|mjpeg,yuvj420p,pc|encoded as yuvj420p, not yuv420p, for encoder mjpeg|no
MJPEG of full-range frames|yuvj.mkv|yuvj.mjpeg.mkv|--encoder mjpeg|mjpeg,yuvj420p,pc||no
x264 in RGB|hevc.mkv|x264rgb.mkv|--encoder libx264rgb|h264,gbrp,pc|encoded as bgr24, not yuv422p10le, for encoder libx264rgb|no
PNG|h264.mp4|png.mov|--encoder png|png,rgb24,pc|encoded as rgb24, not yuv420p, for encoder png|no
TABLE
check "alpha into VP9: the .webm holds it" \
  [ "$(ffprobe -v error -show_entries stream_tags=alpha_mode -of csv=p=0 "$dir/yuva.out.webm")" = 1 ]

# RGB is converted to 4:4:4 at its own depth, by libswscale with the tool's
# flags (not ffmpeg's command line defaults, which the frames table uses).
"$velmora" --quiet --threads 2 --preset medium --encoder ffv1 "$dir/rgb.nut" "$dir/rgb.out.mkv" 2>"$dir/rgb.err"
check "RGB is filtered as yuv444p" [ "$(ffprobe -v error -show_entries stream=pix_fmt -of csv=p=0 "$dir/rgb.out.mkv")" = yuv444p ]
check "RGB: every frame" [ "$(frames "$dir/rgb.out.mkv" | wc -l)" -eq "$(frames "$dir/rgb.nut" | wc -l)" ]
# The matrix the output is tagged with is the one its pixels were made with:
# the frames are the pipeline's from ffmpeg's conversion by that matrix.
matrix=$(ffprobe -v error -show_entries stream=color_space -of csv=p=0 "$dir/rgb.out.mkv")
pipeline "$dir/rgb.nut" "" "scale=out_color_matrix=$matrix:out_range=tv:flags=$scaler_flags,format=yuv444p" \
  >"$dir/rgb.want"
check "RGB: the frames are those of the matrix the file names ($matrix)" \
  cmp -s "$dir/rgb.want" <(frames "$dir/rgb.out.mkv")

# The default encoder: x264 in the source's layout, and the Y4M output of a file.
"$velmora" --quiet --threads 2 "$dir/hevc.mkv" "$dir/default.mkv"
check "the default encoder is x264 in the source's 10-bit 4:2:2" \
  [ "$(ffprobe -v error -show_entries stream=codec_name,pix_fmt -select_streams v -of csv=p=0 "$dir/default.mkv")" = "h264,yuv422p10le" ]
# Its settings, read back from the files: x264 writes them into the stream
# (all but the threads, which follow the machine, must be those ffmpeg's x264
# takes for CRF 16, preset medium, on the same frames); VP9 keeps none, so
# its frames must be those of ffmpeg's VP9 at crf=20:b=0, cpu-used 4, rows
# and tile columns on threads, on the same frames.
x264_settings() {
  strings "$1" | grep -o 'x264 - core .* options: .*' | head -n 1 | sed 's/.* options: //' |
    tr ' ' '\n' | grep -v -e '^threads=' -e '^lookahead_threads='
}
"$velmora" --quiet --threads 2 "$dir/h264.mp4" "$dir/default.mp4"
"$velmora" --quiet --threads 2 "$dir/h264.mp4" "$dir/default.webm" 2>/dev/null
"$velmora" --quiet --threads 2 "$dir/h264.mp4" "$dir/default.y4m"
ff -i "$dir/default.y4m" -c:v libx264 -crf 16 -preset medium "$dir/crf16.mp4"
ff -i "$dir/default.y4m" -c:v libvpx-vp9 -crf 20 -b:v 0 -row-mt 1 -tile-columns 6 -deadline good -cpu-used 4 "$dir/crf20.webm"
check ".mp4 by default: x264 at CRF 16, preset medium ($(diff <(x264_settings "$dir/crf16.mp4") <(x264_settings "$dir/default.mp4") | grep '^[<>]' | tr '\n' ' '))" \
  cmp -s <(x264_settings "$dir/crf16.mp4") <(x264_settings "$dir/default.mp4")
check ".mp4 by default: the settings are read ($(x264_settings "$dir/default.mp4" | grep crf))" \
  grep -qx 'crf=16.0' <(x264_settings "$dir/default.mp4")
check ".webm by default: VP9 at crf=20:b=0:cpu-used=4, the frames of ffmpeg's" \
  cmp -s <(frames "$dir/crf20.webm") <(frames "$dir/default.webm")
# A quoted value keeps its ':' for the encoder's own parser; --threads
# reaches the encoder (x264 writes its threads beside its settings).
"$velmora" --quiet --threads 1 --encoder-options "x264-params='keyint=60:bframes=1'" "$dir/h264.mp4" "$dir/params.mp4"
check "x264-params with a quoted value: both keys taken ($(x264_settings "$dir/params.mp4" | grep -e keyint -e bframes | tr '\n' ' '))" \
  [ "$(x264_settings "$dir/params.mp4" | grep -cx -e 'keyint=60' -e 'bframes=1')" -eq 2 ]
check "--threads 1: x264 on one thread ($(strings "$dir/params.mp4" | grep -o ' threads=[0-9]*' | head -n 1))" \
  [ "$(strings "$dir/params.mp4" | grep -o ' threads=[0-9]*' | head -n 1)" = ' threads=1' ]
# The pipeline's frames of hevc.mkv, as the part above has them.
[ -s "$dir/hevc.want" ] || pipeline "$dir/hevc.mkv" >"$dir/hevc.want"
"$velmora" --quiet --threads 2 --preset medium "$dir/hevc.mkv" "$dir/hevc.y4m"
check "a file to .y4m gives the pipeline's frames" cmp -s <(frames "$dir/hevc.y4m") "$dir/hevc.want"
"$velmora" --quiet --threads 2 --preset medium --no-audio --no-subtitles --encoder rawvideo "$dir/hevc.mkv" "$dir/video_only.nut"
check "--no-audio --no-subtitles leave only the video" \
  [ "$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$dir/video_only.nut")" = video ]
check "--encoder rawvideo gives the pipeline's frames" cmp -s <(frames "$dir/video_only.nut") "$dir/hevc.want"
# Each alone leaves out its own kind of stream and keeps the other.
# option | the streams' kinds that are left
while IFS='|' read -r option kinds; do
  "$velmora" --quiet --threads 2 --encoder ffv1 "$option" "$dir/hevc.mkv" "$dir/left.mkv"
  left=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$dir/left.mkv" | paste -sd ' ')
  check "$option leaves $kinds ($left)" [ "$left" = "$kinds" ]
done <<'TABLE'
--no-audio|video subtitle
--no-subtitles|video audio audio
TABLE
"$velmora" --quiet --threads 2 --encoder-options preset=ultrafast "$dir/hevc.mkv" "$dir/hevc.mp4" 2>"$dir/drop.err"
check "a stream .mp4 cannot hold is left out in one line" \
  [ "$(grep -c 'subrip subtitle) is left out' "$dir/drop.err")" -eq 1 ]
# A container that holds neither x264 nor FFV1 nor sound (an animated GIF):
# its own codec, the sound left out, the run not failed over it.
"$velmora" --quiet --threads 2 "$dir/h264.mp4" "$dir/anim.gif" 2>"$dir/gif.err"
status=$?
check "a .gif: status 0 ($(cat "$dir/gif.err"))" [ $status -eq 0 ]
check "a .gif: its own codec, every frame" \
  [ "$(ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames -of csv=p=0 "$dir/anim.gif")" = "gif,$(frames "$dir/h264.mp4" | wc -l)" ]
check "a .gif: the sound left out in one line" \
  [ "$(grep -c 'aac audio) is left out: a gif file cannot hold it' "$dir/gif.err")" -eq 1 ]

# ---- A YUV4MPEG2 stream into a video file -------------------------------------
# Frame k at k / rate (to the millisecond a container may round to), every
# frame, the stream's frames where the encoder is lossless, and with --quiet
# nothing said, the encoder's own log included.
ff -i "$dir/h264.mp4" -f yuv4mpegpipe "$dir/stream.y4m"
rate=$(head -n 1 "$dir/stream.y4m" | grep -o ' F[0-9]*:[0-9]*' | tr -d ' F')
"$velmora" --quiet --threads 2 --preset medium "$dir/stream.y4m" "$dir/stream.out.y4m"
frames "$dir/stream.out.y4m" >"$dir/stream.want"
# name | output | options | lossless
while IFS='|' read -r name output options lossless; do
  # shellcheck disable=SC2086
  "$velmora" --quiet --threads 2 --preset medium $options "$dir/stream.y4m" "$dir/$output" 2>"$dir/$name.err"
  status=$?
  check "$name: status 0" [ $status -eq 0 ]
  check "$name: --quiet says nothing ($(wc -l <"$dir/$name.err") lines: $(head -c 120 "$dir/$name.err"))" \
    [ ! -s "$dir/$name.err" ]
  ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 "$dir/$output" |
    cut -d, -f1 | grep . >"$dir/$name.pts"
  check "$name: every frame ($(wc -l <"$dir/$name.pts") of $(wc -l <"$dir/stream.want"))" \
    [ "$(wc -l <"$dir/$name.pts")" -eq "$(wc -l <"$dir/stream.want")" ]
  late=$(awk -v rate="$rate" 'BEGIN { split(rate, r, ":") }
    { t = (NR - 1) * r[2] / r[1]; if ($1 - t > 0.001 || t - $1 > 0.001) { print "frame " NR - 1 " at " $1 " s, not " t; exit } }' \
    "$dir/$name.pts")
  check "$name: frame k at k / $rate s ($late)" [ -z "$late" ]
  [ "$lossless" = yes ] &&
    check "$name: the stream's filtered frames" cmp -s "$dir/stream.want" <(frames "$dir/$output")
done <<'TABLE'
.mp4, x264 by default|stream.mp4||no
.mkv, FFV1|stream.mkv|--encoder ffv1|yes
TABLE

fi

if part cameras || part editors || part conversions; then
# ---- Files as cameras and editors make them ----------------------------------
# Each made here as a camera, a phone or an editor makes it; the run beside
# `ffmpeg -map 0 -c copy` of the same file into the same container: the
# status, the one line said (none: nothing at all), the output's streams,
# where it starts and how long it is (within a frame), every frame and
# every sound packet it plays.
ff -i "$src" -vf scale=160:120 -c:v libx264 -g 12 -c:a aac "$dir/phone.mp4"
# Trimmed losslessly: the edit list starts mid-GOP and hides frames it lists.
ff -ss 0.5 -i "$dir/phone.mp4" -map 0 -c copy "$dir/trimmed.mp4"
ff -i "$dir/phone.mp4" -c:v mpeg4 -c:a libmp3lame "$dir/camera.avi"
# A camcorder's MPEG-TS: starting ten hours in, or across the 33-bit clock's
# wrap (at 95443.72 s) half a second in; the muxer adds 1.4 s.
ff -i "$dir/phone.mp4" -c copy -output_ts_offset 36000 "$dir/late.ts"
ff -i "$dir/phone.mp4" -c copy -output_ts_offset 95441.8 "$dir/wrap.ts"
ff -i "$dir/phone.mp4" -c:v mpeg2video -c:a mp2 "$dir/camcorder.m2ts"
printf 'not really a font\n' >"$dir/font.ttf"
printf '[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Layer, Start, End, Style, Text\nDialogue: 0,0:00:00.10,0:00:00.50,Default,hello\n' >"$dir/subs.ass"
ff -i "$dir/phone.mp4" -i "$dir/subs.ass" -map 0 -map 1 -c copy -attach "$dir/font.ttf" \
  -metadata:s:t mimetype=font/ttf "$dir/fonts.mkv"
ff -i "$dir/phone.mp4" -c:v libx264 -c:a flac "$dir/flac.mkv"
ff -i "$dir/phone.mp4" -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libvorbis "$dir/vorbis.webm"
# Damage: 5 runs of 64 bytes of another video inside the video; a .ts cut mid-GOP; an
# .mp4 cut exactly at a packet's end (no packet is cut, the file is).
ff -i "$dir/phone.mp4" -c copy -an "$dir/damaged.mp4"
size=$(stat -c %s "$dir/damaged.mp4")
for i in 1 2 3 4 5; do
  dd if="$src" of="$dir/damaged.mp4" bs=1 skip=$((20000 + i * 640)) count=64 \
    seek=$((size / 3 + i * 1500)) conv=notrunc status=none
done
# From the TS packet holding the fourth frame's start: a P or B frame.
fourth=$(ffprobe -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 "$dir/late.ts" | tr -d , | grep . | sed -n 4p)
tail -c +$((fourth / 188 * 188 + 1)) "$dir/late.ts" >"$dir/midgop.ts"
ff -i "$dir/phone.mp4" -c copy -movflags faststart "$dir/faststart.mp4"
packet_end=$(ffprobe -v error -show_entries packet=pos,size -of csv=p=0 "$dir/faststart.mp4" | awk -F, 'NR==20 {print $1 + $2}')
head -c "$packet_end" "$dir/faststart.mp4" >"$dir/phone_cut.mp4"
ff -i "$dir/phone.mp4" -vf scale=319:239 -c:v ffv1 -an "$dir/odd.mkv"
# An editor's .mov with a timecode track (which the demuxer also gives as
# the video's timecode tag).
ff -i "$dir/phone.mp4" -map 0 -c copy -timecode 01:00:00:00 "$dir/timecode.mov"
ff -i "$dir/phone.mp4" -vf tinterlace=4,setfield=tff -c:v libx264 -flags +ildct+ilme -an "$dir/interlaced.mp4"
# Cover art: a picture beside the sound, as a tagger writes it into
# Matroska (an attachment the demuxer reads as the cover), and a song
# whose only picture is its cover.
ff -i "$dir/phone.mp4" -frames:v 1 -vf scale=64:64 "$dir/cover.jpg"
ff -i "$dir/phone.mp4" -map 0 -c copy -attach "$dir/cover.jpg" -metadata:s:t mimetype=image/jpeg \
  -metadata:s:t filename=cover.jpg "$dir/cover.mkv"
ff -i "$dir/phone.mp4" -vn -c:a copy -attach "$dir/cover.jpg" -metadata:s:t mimetype=image/jpeg \
  -metadata:s:t filename=cover.jpg "$dir/song.mka"

# stream_fields FILE ENTRIES [FFPROBE OPTIONS]: the streams' fields, one
# stream a line, comma-separated (not repeated under an MPEG-TS program).
stream_fields() {
  ffprobe -v error "${@:3}" -show_entries "stream=$2" -of flat "$1" 2>/dev/null |
    awk -F'[.=]' '/^streams\.stream\./ { v = $NF; gsub(/"/, "", v);
      if ($3 in line) v = line[$3] "," v; line[$3] = v; if ($3 + 1 > n) n = $3 + 1 }
      END { for (i = 0; i < n; i++) print line[i] }'
}
# played FILE TYPE: the frames (v) or packets (a) of the first stream of
# TYPE ffprobe plays (an edit list's hidden ones not counted).
played() {
  if [ "$2" = v ]; then stream_fields "$1" nb_read_frames -count_frames -select_streams v:0
  else stream_fields "$1" nb_read_packets -count_packets -select_streams a:0; fi
}
# streams FILE: its streams' codecs and kinds, in order.
streams() { stream_fields "$1" codec_name,codec_type | tr '\n' ' ' | sed 's/ $//'; }
# timing FILE: the format's start and duration.
timing() { ffprobe -v error -show_entries format=start_time,duration -of csv=p=0 "$1" 2>/dev/null; }
# within_a_frame A B: two "start,duration" pairs agree within 1/25 s.
within_a_frame() {
  awk -F, -v a="$1" -v b="$2" 'BEGIN { split(a, x, ","); split(b, y, ",");
    d1 = x[1] - y[1]; d2 = x[2] - y[2];
    exit !(a != "" && b != "" && d1 < 0.04 && d1 > -0.04 && d2 < 0.04 && d2 > -0.04) }'
}
fi

# made_files <TABLE: each row's run and checks, read as
# name | input | output | options | status | line said | output's streams | ffmpeg's maps (input: the input is the reference)
made_files() {
while IFS='|' read -r name input output options want line kept maps; do
  rm -f "$dir/$output" "$dir/copy.$output"
  # shellcheck disable=SC2086
  "$velmora" --quiet --threads 2 $options "$dir/$input" "$dir/$output" 2>"$dir/$name.err"
  status=$?
  check "$name: status $want ($status: $(head -c 200 "$dir/$name.err"))" [ $status -eq "$want" ]
  if [ -n "$line" ]; then
    check "$name: said in one line ($(cat "$dir/$name.err"))" one_line_saying "$dir/$name.err" "$line"
  else
    check "$name: nothing said ($(cat "$dir/$name.err"))" [ ! -s "$dir/$name.err" ]
  fi
  if [ -z "$kept" ]; then
    check "$name: no output" [ ! -e "$dir/$output" ]
    continue
  fi
  got=$(streams "$dir/$output")
  check "$name: the streams $kept ($got)" [ "$got" = "$kept" ]
  # The reference: ffmpeg's copy, or the input itself where ffmpeg cannot copy
  # its video into the container.
  reference=$dir/$input
  if [ "$maps" != input ]; then
    reference=$dir/copy.$output
    # shellcheck disable=SC2086
    ff -i "$dir/$input" $maps -c copy "$reference" 2>/dev/null
  fi
  got=$(timing "$dir/$output") want=$(timing "$reference")
  check "$name: starts and lasts as $(basename "$reference") ($got beside $want)" within_a_frame "$got" "$want"
  got=$(played "$dir/$output" v) want=$(played "$reference" v)
  check "$name: plays every frame ($got of $want)" [ "$got" = "$want" ]
  if [[ $kept == *audio* ]]; then
    got=$(played "$dir/$output" a) want=$(played "$reference" a)
    check "$name: plays every sound packet ($got of $want)" [ "$got" = "$want" ]
  fi
done
}

if part cameras; then
made_files <<'TABLE'
trimmed .mp4|trimmed.mp4|trimmed.out.mp4||0||h264,video aac,audio|-map 0
camera .avi|camera.avi|camera.out.avi||0||h264,video mp3,audio|-map 0
--preset auto keeps the sound|phone.mp4|auto.out.mp4|--preset auto|0|--preset auto is|h264,video aac,audio|-map 0
--preset auto keeps Vorbis|vorbis.webm|auto.out.webm|--preset auto|0|--preset auto is|vp9,video vorbis,audio|-map 0
.ts ten hours in|late.ts|late.out.mp4||0||h264,video aac,audio|-map 0
.ts across the wrap|wrap.ts|wrap.out.mp4||0||h264,video aac,audio|-map 0
.ts into .ts|late.ts|late.out.ts||0||h264,video aac,audio|-map 0
.m2ts into .m2ts|camcorder.m2ts|camcorder.out.m2ts||0||h264,video mp2,audio|-map 0
.mpg|camcorder.m2ts|camcorder.out.mpg||0||mpeg1video,video mp2,audio|-map 0
MPEG-2 from .mp4|phone.mp4|mpeg2.out.mkv|--encoder mpeg2video|0||mpeg2video,video aac,audio|-map 0
MPEG-4 from .ts|late.ts|mpeg4.out.mkv|--encoder mpeg4|0||mpeg4,video aac,audio|-map 0
fonts kept|fonts.mkv|fonts.out.mkv|--encoder ffv1|0||ffv1,video aac,audio ass,subtitle unknown,attachment|-map 0
utvideo into .mkv|phone.mp4|utvideo.out.mkv|--encoder utvideo|0||utvideo,video aac,audio|-map 0
a mistyped extension|phone.mp4|phone.out.mp5||2|no container has the extension '.mp5'||
TABLE
fi

if part editors; then
made_files <<'TABLE'
damaged .mp4|damaged.mp4|damaged.out.mkv||2|concealed|h264,video|-map 0:v
.ts cut mid-GOP|midgop.ts|midgop.out.mkv||2|decoding error|h264,video aac,audio|-map 0
a phone clip cut at a packet's end|phone_cut.mp4|phone_cut.out.mkv||2|is cut short: it ends at frame|h264,video aac,audio|-map 0
rotated phone into .mkv|rotated.mp4|rotated.out.mkv||0|the picture is turned upright (90 degrees anticlockwise), as a matroska file cannot hold the input's rotation|h264,video aac,audio|-map 0
cover art into .mkv|cover.mkv|cover.out.mkv||0||h264,video aac,audio mjpeg,video|-map 0
cover art into .mp4|cover.mkv|cover.out.mp4||0||h264,video aac,audio mjpeg,video|-map 0
cover art into .mov|cover.mkv|cover.out.mov||0|input stream 2 (mjpeg cover art) is left out: a mov file cannot hold it|h264,video aac,audio|-map 0
a song's cover into .mp4|song.mka|song.out.mp4||0||h264,video aac,audio|input
odd size into x264|odd.mkv|odd.out.mp4||2|319x239 is not a whole number of yuv420p chroma samples||
timecode into .mov|timecode.mov|timecode.out.mov||0||h264,video aac,audio unknown,data|-map 0
timecode into .mkv|timecode.mov|timecode.out.mkv||0|input stream 2 (timecode) is left out: a matroska file cannot hold it|h264,video aac,audio|-map 0 -map -0:d
TABLE

for output in timecode.out.mov timecode.out.mkv; do
  check "$output: the video's timecode tag" \
    [ "$(ffprobe -v error -select_streams v:0 -show_entries stream_tags=timecode -of csv=p=0 "$dir/$output")" = 01:00:00:00 ]
done
# Cover art stays the cover (Matroska's muxer would write a video track).
covers() { ffprobe -v error -show_entries stream_disposition=attached_pic -of csv=p=0 "$1" | paste -sd ' '; }
for output in cover.out.mkv cover.out.mp4; do
  check "$output: the cover is a cover ($(covers "$dir/$output"))" [ "$(covers "$dir/$output")" = "0 0 1" ]
done
cmp -s <(ff -i "$dir/cover.mkv" -map 0:v:1 -c copy -f data -) <(ff -i "$dir/cover.out.mkv" -map 0:v:1 -c copy -f data -)
check "cover art into .mkv: the picture, byte for byte" [ $? -eq 0 ]

fi

if part conversions; then
# The damage the decoder concealed, counted the same every run: the frames
# its error resilience reports concealing (ffmpeg shows them at -v debug).
concealed=$(ffmpeg -nostdin -v debug -threads 1 -i "$dir/damaged.mp4" -f null - 2>&1 | grep -c '] concealing ')
for run in 1 2 3; do
  "$velmora" --quiet --threads 2 "$dir/damaged.mp4" "$dir/damaged.$run.mkv" 2>"$dir/damaged.$run.err"
  check "damaged .mp4, run $run: concealed damage in $concealed frame(s) ($(cat "$dir/damaged.$run.err"))" \
    grep -q "concealed damage in $concealed frame(s)" "$dir/damaged.$run.err"
done

# ---- Sound a container cannot hold: converted, every sample, in time --------
# Into the container's own codec, as ffmpeg's defaults choose; every sample
# the input's decoder gives (both decoded at one rate), and the sound as
# far from the first frame as in the input (within 10 ms: ffprobe does not
# count Opus's skipped start), here with the sound starting 0.3 s late.
ff -i "$dir/phone.mp4" -itsoffset 0.3 -i "$dir/phone.mp4" -map 0:v -map 1:a -c:v copy -c:a aac \
  -ar 44100 -ac 2 "$dir/late_sound.mp4"
samples() { ff -i "$1" -map 0:a:0 -ac 1 -ar 48000 -f s16le - 2>/dev/null | wc -c; }
# first FILE v|a: the time of the first video frame or sound frame.
first() { ffprobe -v error -select_streams "$2:0" -show_entries frame=pts_time -of csv=p=0 "$1" | cut -d, -f1 | grep . | head -n 1; }
lead() { awk -v a="$(first "$1" a)" -v v="$(first "$1" v)" 'BEGIN { print a - v }'; }
# name | input | output | the line | codec,sample_rate,channels
while IFS='|' read -r name input output line stream; do
  "$velmora" --quiet --threads 2 "$dir/$input" "$dir/$output" 2>"$dir/$name.err"
  status=$?
  check "$name: status 0 ($status)" [ $status -eq 0 ]
  check "$name: said in one line ($(cat "$dir/$name.err"))" one_line_saying "$dir/$name.err" "$line"
  got=$(ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 "$dir/$output")
  check "$name: $stream ($got)" [ "$got" = "$stream" ]
  got=$(samples "$dir/$output") want=$(samples "$dir/$input")
  check "$name: every sample ($got of $want bytes)" [ "$got" = "$want" ]
  got=$(lead "$dir/$output") want=$(lead "$dir/$input")
  check "$name: the sound $want s after the first frame ($got)" \
    awk -v a="$got" -v b="$want" 'BEGIN { exit !(a - b < 0.01 && b - a < 0.01) }'
done <<'TABLE'
AAC into .webm|late_sound.mp4|late_sound.out.webm|input stream 1 (aac audio) is converted to opus (libopus, 128 kb/s, 48000 Hz): a webm file cannot hold it|opus,48000,2
AAC into .ogg|late_sound.mp4|late_sound.out.ogg|input stream 1 (aac audio) is converted to vorbis (libvorbis, 128 kb/s, 44100 Hz): a ogg file cannot hold it|vorbis,44100,2
AAC into .ogv|phone.mp4|aac.out.ogv|input stream 1 (aac audio) is converted to vorbis (libvorbis, 64 kb/s, 48000 Hz): a ogv file cannot hold it|vorbis,48000,1
FLAC into .mp4|flac.mkv|flac.out.mp4|input stream 1 (flac audio) is converted to aac (aac, 64 kb/s, 48000 Hz): a mp4 file cannot hold it|aac,48000,1
TABLE

# Turned upright where the container holds no rotation: the frames as
# ffmpeg shows the .mp4 that keeps the rotation (both encoded losslessly),
# the sides swapped on a quarter turn, no rotation left.
# A mirror is no rotate tag: the .mp4's track matrix (a b c d) is written
# into it, as a phone's front camera may.
with_matrix() {
  /usr/bin/python3 -c '
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(b"tkhd")  # the first track: the video
long_times = data[at + 4] == 1
at += 4 + 4 + (24 if long_times else 12) + 4 + (8 if long_times else 4) + 8 + 8
a, b, c, d = (int(v) * 65536 for v in sys.argv[3].split(","))
data[at:at + 36] = struct.pack(">9i", a, b, 0, c, d, 0, 0, 0, 1 << 30)
open(sys.argv[2], "wb").write(data)
' "$@"
}
# name | file | the input's rotate tag, or matrix=a,b,c,d | width,height
while IFS='|' read -r name file rotate size; do
  if [[ $rotate == matrix=* ]]; then
    with_matrix "$dir/h264.mp4" "$dir/$file.mp4" "${rotate#matrix=}"
  else
    ff -i "$dir/h264.mp4" -c copy -metadata:s:v rotate="$rotate" "$dir/$file.mp4"
  fi
  "$velmora" --quiet --threads 2 --encoder-options qp=0 "$dir/$file.mp4" "$dir/$file.kept.mp4"
  "$velmora" --quiet --threads 2 --encoder ffv1 "$dir/$file.mp4" "$dir/$file.upright.mkv" 2>"$dir/$file.err"
  check "$name: said in one line ($(cat "$dir/$file.err"))" one_line_saying "$dir/$file.err" "turned upright"
  check "$name: the frames as the rotation shows them" \
    cmp -s <(frames "$dir/$file.kept.mp4") <(frames "$dir/$file.upright.mkv")
  got=$(stream_fields "$dir/$file.upright.mkv" width,height -select_streams v:0)
  check "$name: $size ($got)" [ "$got" = "$size" ]
  check "$name: no rotation left" [ -z "$(ffprobe -v error -show_entries stream_side_data=rotation -of csv=p=0 "$dir/$file.upright.mkv")" ]
done <<'TABLE'
a quarter turn|rot90|90|120,160
a half turn|rot180|180|160,120
three quarters|rot270|270|120,160
a quarter turn, mirrored|mirror90|matrix=0,1,1,0|120,160
a quarter turn the other way, mirrored|mirror270|matrix=0,-1,-1,0|120,160
mirrored left to right|hflip|matrix=-1,0,0,1|160,120
mirrored top to bottom|vflip|matrix=1,0,0,-1|160,120
TABLE

# Interlaced footage is encoded as fields, top first as shot.
"$velmora" --quiet --threads 2 "$dir/interlaced.mp4" "$dir/interlaced.out.mp4"
check "interlaced: the H.264 stream is top field first" \
  [ "$(stream_fields "$dir/interlaced.out.mp4" field_order)" = tt ]
check "interlaced: every frame is coded interlaced" \
  [ -z "$(ffprobe -v error -select_streams v:0 -show_entries frame=interlaced_frame -of csv=p=0 "$dir/interlaced.out.mp4" | tr -d , | grep -vx 1)" ]

# VP9's alpha is a side channel only libvpx's decoder reads: kept bit for bit.
ff -i "$dir/yuva.mkv" -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -an "$dir/vp9_alpha.webm"
"$velmora" --quiet --threads 2 --encoder ffv1 "$dir/vp9_alpha.webm" "$dir/vp9_alpha.out.mkv" 2>"$dir/vp9_alpha.err"
check "VP9 with alpha: status 0 and nothing said ($(cat "$dir/vp9_alpha.err"))" [ ! -s "$dir/vp9_alpha.err" ]
check "VP9 with alpha: the alpha plane is libvpx's, bit for bit" cmp -s \
  <(ff -c:v libvpx-vp9 -i "$dir/vp9_alpha.webm" -vf alphaextract,format=gray -f framemd5 - | grep -v '^#' | awk -F, '{print $6}') \
  <(alpha "$dir/vp9_alpha.out.mkv")

fi

if part errors; then
# ---- A stream into a file: what its header says tags the video stream ---------
# header | sample_aspect_ratio,color_range,field_order,r_frame_rate (no F: 25)
ff -i "$src" -vf scale=64:48 -t 0.3 -pix_fmt yuv420p -f yuv4mpegpipe "$dir/plain.y4m"
while IFS='|' read -r header want; do
  { printf '%s\n' "$header"; tail -n +2 "$dir/plain.y4m"; } >"$dir/tagged.y4m"
  "$velmora" --quiet --encoder ffv1 "$dir/tagged.y4m" "$dir/tagged.mkv"
  got=$(ffprobe -v error -show_entries stream=r_frame_rate,field_order,sample_aspect_ratio,color_range -of csv=p=0 "$dir/tagged.mkv")
  check "$header: $want ($got)" [ "$got" = "$want" ]
done <<'TABLE'
YUV4MPEG2 W64 H48 F30000:1001 It A10:11 C420jpeg XCOLORRANGE=FULL|10:11,pc,tt,30000/1001
YUV4MPEG2 XCOLORRANGE=LIMITED W64 H48 Ib|N/A,tv,bb,25/1
YUV4MPEG2 W64 H48 Im A0:0 F24:1|N/A,unknown,unknown,24/1
TABLE

# ---- A damaged input: every frame that decodes, one line, status 2 ----------
# name | input | frames that decode (empty: some)
while IFS='|' read -r name input decoded; do
  "$velmora" --quiet --threads 2 --encoder ffv1 "$dir/$input" "$dir/$name.out.mkv" 2>"$dir/$name.err"
  status=$?
  check "$name: status 2" [ $status -eq 2 ]
  check "$name: one line naming the problem ($(cat "$dir/$name.err"))" \
    [ "$(wc -l <"$dir/$name.err")" -eq 1 ]
  n=$(frames "$dir/$name.out.mkv" | wc -l)
  check "$name: the frames that decode ($n)" [ "$n" -gt 0 -a "$n" -eq "${decoded:-$n}" ]
done <<'TABLE'
truncated|truncated.mp4|
cut at a packet's end|cut_at_packet.mp4|15
TABLE

# ---- Errors: one line, status 2, no output, the input untouched -------------
printf 'not a video\n' >"$dir/text.mkv"
ff -i "$src" -vn -c:a copy "$dir/sound.m4a"
no_output() { [ ! -e "$dir/bad.mkv" ] && [ ! -e "$dir/bad.png" ] && ! ls -A "$dir" | grep -q velmora-; }
md5_before=$(md5sum "$dir"/h264.mp4 "$dir"/sound.m4a "$dir"/text.mkv)
while IFS='|' read -r name message args; do
  rm -f "$dir/bad.mkv"
  eval "set -- $args"
  "$velmora" --quiet --threads 2 "$@" 2>"$dir/bad.err"
  status=$?
  check "$name: status 2" [ $status -eq 2 ]
  check "$name: one line ($(cat "$dir/bad.err"))" one_line_saying "$dir/bad.err" "$message"
  check "$name: no output" no_output
done <<TABLE
no video stream|has no video stream|"$dir/sound.m4a" "$dir/bad.mkv"
not video|not a video file|"$dir/text.mkv" "$dir/bad.mkv"
unknown encoder|no video encoder 'nosuch'|--encoder nosuch "$dir/h264.mp4" "$dir/bad.mkv"
unknown encoder option|has no option 'nosuch'|--encoder-options nosuch=1 "$dir/h264.mp4" "$dir/bad.mkv"
option of the wrong type|not a value libx264's crf takes|--encoder-options crf=soft "$dir/h264.mp4" "$dir/bad.mkv"
a key x264's own parser refuses|did not take x264-params 'nonsense=1'|--encoder-options x264-params=nonsense=1 "$dir/h264.mp4" "$dir/bad.mkv"
a value x264's own parser refuses, quoted|did not take x264-params 'keyint=soon'|--encoder-options "x264-params='bframes=1:keyint=soon'" "$dir/h264.mp4" "$dir/bad.mkv"
no such video stream|has no video stream 1|--video-stream 1 "$dir/h264.mp4" "$dir/bad.mkv"
a stream past the last|has no video stream 2|--video-stream 2 "$dir/h264.mp4" "$dir/bad.mkv"
output is the input|is the same file as the input|"$dir/h264.mp4" "$dir/h264.mp4"
a picture file|image2 muxer writes files of its own|"$dir/h264.mp4" "$dir/bad.png"
TABLE
check "the inputs are untouched" [ "$md5_before" = "$(md5sum "$dir"/h264.mp4 "$dir"/sound.m4a "$dir"/text.mkv)" ]

# ---- SIGINT part-way through an .mp4: playable, a prefix --------------------
# Long enough (about 700 frames) that the stop comes well before the end.
ff -stream_loop 19 -i "$src" -vf scale=320:240 -c:v libx264 -c:a copy "$dir/long.mp4"
lossless=(--quiet --threads 1 --neighbours 4 --spatial 5x5 --encoder libx264 --encoder-options qp=0)
# --threads 1 holds the decoder and the encoder to one thread too: sampled
# while the run goes, it has the main thread and the muxer's, no more.
"$velmora" "${lossless[@]}" "$dir/long.mp4" "$dir/whole_run.mp4" &
run=$!
most=0
while kill -0 $run 2>/dev/null; do
  n=$(awk '/^Threads:/ {print $2}' /proc/$run/status 2>/dev/null)
  [ "${n:-0}" -gt $most ] && most=$n
  sleep 0.02
done
wait $run
check "--threads 1: at most 2 threads at once ($most)" [ $most -le 2 ]
# As from a terminal: a shell starts a background job with SIGINT ignored.
env --default-signal=INT "$velmora" "${lossless[@]}" --progress-file "$dir/stop.progress" \
  "$dir/long.mp4" "$dir/stopped.mp4" 2>/dev/null &
interrupt_part_way $! "$dir/stop.progress"
status=$?
check "SIGINT: status 130" [ $status -eq 130 ]
frames "$dir/stopped.mp4" >"$dir/stopped.md5"
n=$(wc -l <"$dir/stopped.md5")
check "SIGINT: some frames ($n)" [ "$n" -gt 0 ]
check "SIGINT: ffprobe reads the file" ffprobe -v error "$dir/stopped.mp4"
check "SIGINT: a prefix of the whole run's frames" \
  cmp -s "$dir/stopped.md5" <(frames "$dir/whole_run.mp4" | head -n "$n")
check "SIGINT: fewer frames than the whole run" [ "$n" -lt "$(frames "$dir/whole_run.mp4" | wc -l)" ]

# ---- Progress -------------------------------------------------------------------
# on_terminal COMMAND...: runs COMMAND with its standard error on a
# pseudo-terminal, as from a user's shell, prints what the terminal showed,
# and ends with COMMAND's status.
on_terminal() {
  /usr/bin/python3 -c '
import os, subprocess, sys
main, terminal = os.openpty()
child = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL, stderr=terminal)
os.close(terminal)
shown = b""
while True:
    try:
        chunk = os.read(main, 65536)
    except OSError:  # EIO: the last program holding the terminal has ended
        break
    if not chunk:
        break
    shown += chunk
sys.stdout.buffer.write(shown)
sys.exit(child.wait())
' "$@"
}
# redraws FILE: each state of the line the terminal showed, one a line.
redraws() { tr '\r' '\n' <"$1" | sed 's/ *$//' | grep .; }
[ -x /usr/bin/python3 ] || { echo "FAIL: python3 is missing (scripts/install-deps.sh test)"; exit 1; }

# progress_numbers TERMINAL_LINES PROGRESS_FILE: each figure a run reported
# against the others it reported with it. On the terminal the percentage is
# floor(100 N / T) and the time left (T - N) / fps; in the progress file
# eta_s is (T - N) / fps and speed is out_time_us over the seconds elapsed
# (N / fps). The bounds are the figures' own rounding (fps to 0.1 on the
# terminal and to 0.01 in the file, the time left to the second, eta_s to
# 0.1, speed to three digits), not the machine's speed. Prints the first
# figures that disagree, and fails when no figure could be checked.
progress_numbers() {
  /usr/bin/python3 -c '
import re, sys

def seconds(text):  # "42 s", "3:07", "1:02:03"
    if text.endswith(" s"):
        return int(text[:-2])
    value = 0
    for part in text.split(":"):
        value = value * 60 + int(part)
    return value

problems = []
counted = {"percent": 0, "left": 0, "eta_s": 0, "speed": 0}
shown = re.compile(r"velmora: (\d+) of (\d+) frames \((\d+)%\), ([\d.]+) fps, (.*)")
for line in open(sys.argv[1]):
    line = line.strip()
    m = shown.fullmatch(line)
    if not m:
        continue
    n, t, percent, fps, rest = int(m[1]), int(m[2]), int(m[3]), float(m[4]), m[5]
    counted["percent"] += 1
    if percent != 100 * n // t:
        problems.append(f"{line}: {percent}% is not 100 x {n} / {t}")
    if rest.endswith(" left") and fps >= 0.1:
        counted["left"] += 1
        left = seconds(rest[: -len(" left")])
        low, high = (t - n) / (fps + 0.05) - 0.5, (t - n) / (fps - 0.05) + 0.5
        if not low <= left <= high:
            problems.append(f"{line}: {left} s left, not ({t} - {n}) / {fps} fps")
block = {}
for line in open(sys.argv[2]):
    key, _, value = line.strip().partition("=")
    block[key] = value
    if key != "progress":
        continue
    n, fps = int(block["frame"]), float(block["fps"])
    if value == "continue" and block["total_frames"] != "N/A" and fps >= 0.01:
        counted["eta_s"] += 1
        t, eta = int(block["total_frames"]), float(block["eta_s"])
        low, high = (t - n) / (fps + 0.005) - 0.05, (t - n) / (fps - 0.005) + 0.05
        if not low <= eta <= high:
            problems.append(f"frame={n}: eta_s={eta}, not ({t} - {n}) / {fps} fps")
    if n > 0 and fps >= 0.01:
        counted["speed"] += 1
        speed, out_s = float(block["speed"].rstrip("x")), int(block["out_time_us"]) / 1e6
        low, high = out_s * (fps - 0.005) / n * 0.995, out_s * (fps + 0.005) / n * 1.005
        if not low <= speed <= high:
            problems.append(f"frame={n}: speed={speed}x, not {out_s} s of clip in {n} / {fps} s")
    block = {}
missing = [what for what, n in counted.items() if n == 0]
if missing:
    problems.append("nothing to check: no " + ", ".join(missing))
print("; ".join(problems[:3]))
sys.exit(1 if problems else 0)
' "$@"
}

# A file whose length is known, from the frames it lists (.mp4) or from its
# duration and rate (.mkv): frames done of the total, the percentage and the
# time left, redrawn in place, up to 100 %; the progress file beside it; and
# every figure against the others.
ff -i "$dir/long.mp4" -c copy "$dir/long.mkv"
total=$(frames "$dir/long.mp4" | wc -l)
# name | input
while IFS='|' read -r name input; do
  on_terminal "$velmora" --threads 2 --progress-file "$dir/$name.txt" "$dir/$input" "$dir/$name.mkv" \
    >"$dir/$name.tty"
  check "$name on a terminal: status 0" [ $? -eq 0 ]
  redraws "$dir/$name.tty" >"$dir/$name.lines"
  check "$name on a terminal: redrawn in place ($(wc -l <"$dir/$name.lines") states)" \
    [ "$(wc -l <"$dir/$name.lines")" -gt 1 ]
  check "$name on a terminal: frames done of the total, the percentage and the time left ($(head -n 2 "$dir/$name.lines" | tr '\n' ' '))" \
    grep -qE "^velmora: [0-9]+ of $total frames \([0-9]+%\), [0-9.]+ fps, ([0-9]+ s|[0-9:]+) left$" "$dir/$name.lines"
  check "$name on a terminal: the percentage never falls" \
    bash -c "grep -o '([0-9]*%)' '$dir/$name.lines' | tr -d '(%)' | sort -n -c"
  check "$name on a terminal: reaches 100% ($(tail -n 1 "$dir/$name.lines"))" \
    grep -qE "^velmora: $total of $total frames \(100%\), [0-9.]+ fps, in " <(tail -n 1 "$dir/$name.lines")
  check "$name progress file: every line key=value" [ -z "$(grep -v '^[a-z0-9_]*=' "$dir/$name.txt")" ]
  check "$name progress file: frame= rises" \
    bash -c "grep '^frame=' '$dir/$name.txt' | cut -d= -f2 | sort -n -c"
  check "$name progress file: ends with progress=end" [ "$(tail -n 1 "$dir/$name.txt")" = progress=end ]
  check "$name progress file: the last block has every frame" grep -qx "frame=$total" "$dir/$name.txt"
  check "$name progress file: total_frames is known" grep -qx "total_frames=$total" "$dir/$name.txt"
  for key in out_time_ms total_size bitrate dup_frames drop_frames stream_0_0_q; do
    check "$name progress file: $key= in every block" \
      [ "$(grep -c "^$key=" "$dir/$name.txt")" -eq "$(grep -c '^progress=' "$dir/$name.txt")" ]
  done
  progress_numbers "$dir/$name.lines" "$dir/$name.txt" >"$dir/$name.figures" 2>&1
  status=$?
  check "$name: the percentage, time left, eta_s and speed agree with the counts ($(cat "$dir/$name.figures"))" \
    [ $status -eq 0 ]
done <<'TABLE'
.mp4|long.mp4
.mkv|long.mkv
TABLE
# The .mp4 run's progress file against its output.
last_start=$(ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 "$dir/.mp4.mkv" | grep . | tail -n 1 | tr -d ,)
last_out=$(grep '^out_time_us=' "$dir/.mp4.txt" | tail -n 1 | cut -d= -f2)
check "progress file: the last out_time is the last frame's end ($last_out us, its start $last_start s)" \
  awk -v out="$last_out" -v start="$last_start" 'BEGIN { exit !(out / 1e6 > start + 0.001) }'
check "progress file: the last total_size is the output's" \
  grep -qx "total_size=$(stat -c %s "$dir/.mp4.mkv")" <(grep '^total_size=' "$dir/.mp4.txt" | tail -n 1)
# The encoder's quantizer of its last packet, as ffmpeg's stream_0_0_q: a
# fixed one as set, -1.0 where nothing says it.
# name | output | options | the last stream_0_0_q
while IFS='|' read -r name output options q; do
  # shellcheck disable=SC2086
  "$velmora" --quiet --threads 2 $options --progress-file "$dir/q.txt" "$dir/h264.mp4" "$dir/$output"
  got=$(grep '^stream_0_0_q=' "$dir/q.txt" | tail -n 1)
  check "progress file: $name: the last stream_0_0_q=$q ($got)" [ "$got" = "stream_0_0_q=$q" ]
done <<'TABLE'
MPEG-4 at a fixed quantizer|q.mkv|--encoder mpeg4 --encoder-options flags=+qscale:global_quality=590|5.0
FFV1, which says none|q.mkv|--encoder ffv1|-1.0
a YUV4MPEG2 stream|q.y4m||-1.0
TABLE
# A FIFO no program reads: the run goes on (it would wait for a reader,
# deaf to SIGTERM).
mkfifo "$dir/unread.fifo"
timeout 60 "$velmora" --quiet --threads 2 --progress-file "$dir/unread.fifo" "$dir/h264.mp4" "$dir/fifo.mkv"
check "progress file: a FIFO no program reads does not stop the run (status $?)" [ -s "$dir/fifo.mkv" ]

# No known total (a pipe in): frames, frames per second and seconds, as
# always, on a terminal and with --progress on a file alike.
pipe_in() {
  ff -i "$dir/long.mp4" -nostats -f yuv4mpegpipe - | "$velmora" --threads 2 "$@" - /dev/null
}
export -f pipe_in ff
export dir velmora
on_terminal bash -c pipe_in >"$dir/pipe.tty"
redraws "$dir/pipe.tty" >"$dir/pipe.tty.lines"
bash -c 'pipe_in --progress' 2>"$dir/pipe.err"
redraws "$dir/pipe.err" >"$dir/pipe.err.lines"
no_total='^velmora: [0-9]+ frames, [0-9.]+ fps, [0-9.]+ s$'
only_no_total() { [ -s "$1" ] && ! grep -qvE "$no_total" "$1"; }
for shown in tty err; do
  lines=$dir/pipe.$shown.lines
  check "pipe, shown on $shown: only frames, fps and seconds ($(grep -vE "$no_total" "$lines" | head -n 2 | tr '\n' ' '))" \
    only_no_total "$lines"
  check "pipe, shown on $shown: every frame at the end" grep -q "^velmora: $total frames," <(tail -n 1 "$lines")
done


fi
summary
