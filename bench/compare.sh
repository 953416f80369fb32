#!/bin/bash
# Times the velmora tool against ffmpeg's own temporal denoisers on one 1080p
# 4:2:0 clip (a real camera clip, scaled up), all in one run:
#   velmora --threads 1, velmora on every core, both again with --detect-cuts,
#   ffmpeg atadenoise and hqdn3d held to one thread,
#   ffmpeg passing the clip through untouched (the cost of reading and writing it),
# each the best of three runs, and prints each time as a ratio to atadenoise.
# Every program reads the clip from a file (in the page cache) and writes a
# YUV4MPEG2 stream to /dev/null.
# Usage: bench/compare.sh [VELMORA [FRAMES]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
velmora=${1:-$top/build/native/cli/velmora}
frames=${2:-120}
runs=3

[ -x "$velmora" ] || { echo "compare.sh: no velmora at $velmora (build the native preset)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "compare.sh: ffmpeg is missing" >&2; exit 1; }
"$top/scripts/fetch-clips.sh" "$top/build/clips" python3-imageio

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clip=$work/clip.y4m
ffmpeg -v error -nostdin -stream_loop -1 -i "$top/build/clips/cockatoo.mp4" -an -frames:v "$frames" \
  -vf scale=1920:1080:flags=bicubic,format=yuv420p -f yuv4mpegpipe -y "$clip"
cat "$clip" >/dev/null

one_thread=(-threads 1 -filter_threads 1)
ffmpeg_run() {  # ffmpeg_run [FILTER]: the clip through ffmpeg on one thread
  local filter=()
  [ $# -gt 0 ] && filter=(-vf "$1")
  ffmpeg -v error -nostdin "${one_thread[@]}" -i "$clip" "${one_thread[@]}" "${filter[@]}" \
    -f yuv4mpegpipe -y /dev/null
}

# best_seconds COMMAND...: the shortest wall time of $runs runs.
best_seconds() {
  local best="" start end t
  for _ in $(seq $runs); do
    start=$(date +%s%N)
    "$@"
    end=$(date +%s%N)
    t=$((end - start))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}

names=("velmora --threads 1" "velmora, $(nproc) threads" "velmora --detect-cuts, 1 thread"
       "velmora --detect-cuts, $(nproc)" "ffmpeg atadenoise" "ffmpeg hqdn3d" "ffmpeg, no filter")
times=()
times+=("$(best_seconds "$velmora" --quiet --threads 1 "$clip" /dev/null)")
times+=("$(best_seconds "$velmora" --quiet "$clip" /dev/null)")
times+=("$(best_seconds "$velmora" --quiet --detect-cuts --threads 1 "$clip" /dev/null)")
times+=("$(best_seconds "$velmora" --quiet --detect-cuts "$clip" /dev/null)")
times+=("$(best_seconds ffmpeg_run atadenoise)")
times+=("$(best_seconds ffmpeg_run hqdn3d)")
times+=("$(best_seconds ffmpeg_run)")

reference=${times[4]}
echo "1920x1080 4:2:0, $frames frames, best of $runs runs; velmora with its defaults"
printf '%-26s %10s %8s %12s\n' "" "seconds" "fps" "x atadenoise"
for i in "${!names[@]}"; do
  awk -v name="${names[$i]}" -v t="${times[$i]}" -v ref="$reference" -v n="$frames" \
    'BEGIN { printf "%-26s %10.3f %8.1f %12.2f\n", name, t / 1e9, n / (t / 1e9), t / ref }'
done

# Files in and out: velmora on a 1080p H.264 .mp4 with sound, written as an
# .mp4 with its defaults (x264 CRF 16, preset medium, the sound copied),
# against ffmpeg doing its own denoiser with the same encoder settings; one
# run each, side by side. Then where velmora's time goes: decoding alone,
# decoding and filtering (to /dev/null), encoding alone (the filtered frames
# from a file) - their sum exceeds the whole when they overlap - and the
# peak memory of the whole run.
mp4=$work/clip.mp4
ffmpeg -v error -nostdin -stream_loop -1 -i "$top/build/clips/cockatoo.mp4" -frames:v "$frames" \
  -vf scale=1920:1080:flags=bicubic,format=yuv420p -c:v libx264 -crf 18 -preset fast \
  -c:a aac -shortest -y "$mp4"
cat "$mp4" >/dev/null
seconds() {  # seconds COMMAND...: the wall time of one run
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo $((end - start))
}
ffmpeg_file() {
  ffmpeg -v error -nostdin -i "$mp4" -vf hqdn3d -c:v libx264 -crf 16 -preset medium -c:a copy \
    -y "$work/ffmpeg.mp4"
}
velmora_file() { "$velmora" --quiet "$mp4" "$work/velmora.mp4"; }
decode_only() { ffmpeg -v error -nostdin -i "$mp4" -map 0:v -f null -; }
decode_filter() { "$velmora" --quiet "$mp4" /dev/null; }
encode_only() {
  ffmpeg -v error -nostdin -i "$work/filtered.y4m" -c:v libx264 -crf 16 -preset medium -f null -
}
"$velmora" --quiet "$mp4" "$work/filtered.y4m"
t_velmora=$(seconds velmora_file)
t_ffmpeg=$(seconds ffmpeg_file)
t_decode=$(seconds decode_only)
t_filter=$(seconds decode_filter)
t_encode=$(seconds encode_only)
peak=$(/usr/bin/time -f %M "$velmora" --quiet "$mp4" "$work/velmora.mp4" 2>&1 >/dev/null | tail -n 1)
echo
echo "1920x1080 H.264 .mp4 with sound, $frames frames, to .mp4 (x264 CRF 16, preset medium), one run each"
awk -v v="$t_velmora" -v f="$t_ffmpeg" -v n="$frames" 'BEGIN {
  printf "%-44s %8.2f s %7.1f fps\n", "velmora in.mp4 out.mp4", v / 1e9, n / (v / 1e9)
  printf "%-44s %8.2f s %7.1f fps\n", "ffmpeg -vf hqdn3d -c:v libx264 ... -c:a copy", f / 1e9, n / (f / 1e9)
  printf "%-44s %8.2f\n", "ratio velmora / ffmpeg", v / f }'
awk -v d="$t_decode" -v f="$t_filter" -v e="$t_encode" -v v="$t_velmora" 'BEGIN {
  printf "%-44s %8.2f s\n", "  decoding alone", d / 1e9
  printf "%-44s %8.2f s\n", "  filtering (decoding and filtering less decoding)", (f - d) / 1e9
  printf "%-44s %8.2f s\n", "  encoding alone", e / 1e9
  printf "%-44s %8.2f s (the whole: %.2f s)\n", "  the three one after the other", (f + e) / 1e9, v / 1e9 }'
echo "peak memory of velmora in.mp4 out.mp4: $((peak / 1024)) MiB"
