#!/bin/bash
# The program's own threads, run by the ThreadSanitizer build (which stops at
# the first race, status 66): the decoder's frame threads, the filter's
# workers, auto's trials, the encoder thread with the other streams' packets,
# and a stop asked for by a signal part-way through. On short files made here from a
# real camera clip, so that the slow instrumented build stays quick.
# Usage: tool_threads_test.sh VELMORA CLIPS_DIR FETCH_SCRIPT
set -u
velmora=$1
clips=$2
fetch=$3
clip_packages=python3-imageio
. "$(dirname "$0")/clip_checks.sh"

src=$clips/realshort.mp4
ff -i "$src" -vf scale=320:240 -t 1 -c:v libx264 -c:a aac "$dir/in.mp4"
ff -stream_loop 9 -i "$src" -vf scale=320:240 -c:v libx264 -c:a copy "$dir/long.mp4"
# count FILE: the video frames in FILE.
count() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
frames=$(count "$dir/in.mp4")
# With noise enough that --preset auto tries its candidates, two runs at a
# time, on the first frame held still: on moving footage it would try
# --motion and step on with it, minutes under this build, and the pipeline
# tests already run the motion on threads.
ff -i "$dir/in.mp4" -vf "loop=loop=$frames:size=1:start=0,noise=alls=10:allf=t" -frames:v "$frames" \
  -c:v ffv1 -an "$dir/noisy.mkv"
# races FILE: ThreadSanitizer's reports in a run's standard error.
races() { grep -A 12 'WARNING: ThreadSanitizer' "$1" | head -n 30; }

# name | input | output | options
while IFS='|' read -r name input output options; do
  # shellcheck disable=SC2086
  "$velmora" --quiet $options "$dir/$input" "$dir/$output" 2>"$dir/$name.err"
  status=$?
  check "$name: status 0, no race ($(races "$dir/$name.err"))" [ $status -eq 0 ]
  check "$name: every frame" [ "$(count "$dir/$output")" = "$frames" ]
done <<'TABLE'
x264 on every core|in.mp4|out.mp4|--progress-file -
4 threads, window and cuts, FFV1|in.mp4|out.mkv|--threads 4 --spatial 5x5 --neighbours 4 --detect-cuts --encoder ffv1
auto's trials side by side|noisy.mkv|auto.mkv|--threads 4 --preset auto --encoder ffv1
TABLE

# YUV4MPEG2 through a pipe, in and out: the reader and the writer.
ff -i "$dir/in.mp4" -f yuv4mpegpipe - | "$velmora" --quiet --threads 4 - - 2>"$dir/pipe.err" \
  >"$dir/pipe.y4m"
check "pipe: status 0, no race ($(races "$dir/pipe.err"))" [ "${PIPESTATUS[1]}" -eq 0 ]
check "pipe: every frame" [ "$(count "$dir/pipe.y4m")" = "$frames" ]

# SIGINT part-way through an .mp4: the run stops with the encoder thread at
# work, finishes the file and ends as interrupted. (A shell starts a
# background job with SIGINT ignored; a terminal's would not be.)
env --default-signal=INT "$velmora" --threads 4 --progress-file "$dir/stop.progress" \
  "$dir/long.mp4" "$dir/stopped.mp4" 2>"$dir/stop.err" &
interrupt_part_way $! "$dir/stop.progress"
status=$?
check "SIGINT: status 130, no race ($(races "$dir/stop.err"))" [ $status -eq 130 ]
check "SIGINT: ffprobe reads the file" ffprobe -v error "$dir/stopped.mp4"
n=$(count "$dir/stopped.mp4")
some_not_all() { [ "$1" -gt 0 ] && [ "$1" -lt "$2" ]; }
check "SIGINT: some frames, not all ($n)" some_not_all "$n" "$(count "$dir/long.mp4")"

summary
