#!/bin/bash
# Denoises the real camera clips of Debian's python3-imageio package with
# the velmora tool: ffmpeg decodes each clip, velmora filters it, ffmpeg
# encodes the result (with the clip's sound); the cuts between shots that
# velmora finds, and a before/after picture of one frame, are written beside it.
# Usage: denoise-clips.sh VELMORA CLIPS_DIR OUT_DIR
set -euo pipefail
velmora=$1
clips=$2
out=$3
here=$(dirname "$0")

"$here/fetch-clips.sh" "$clips" python3-imageio
mkdir -p "$out"
# Three frames each side, a wider threshold than the plug-in's default, and
# the weighted 3x3 window; no frame averaged across a cut between shots.
settings=(--neighbours 3 --threshold 60 --luma-percent 40 --chroma-percent 40
          --spatial 3x3 --weighted --degree 50 --detect-cuts)

for clip in realshort cockatoo; do
  src="$clips/$clip.mp4"
  pix_fmt=$(ffprobe -v error -select_streams v:0 -show_entries stream=pix_fmt -of csv=p=0 "$src")
  frames=$(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$src")
  echo "== $clip: $frames frames, $pix_fmt"
  ffmpeg -v error -nostdin -i "$src" -an -f yuv4mpegpipe - |
    "$velmora" "${settings[@]}" --write-cuts "$out/$clip.cuts" - - |
    ffmpeg -v error -nostdin -y -f yuv4mpegpipe -i - -i "$src" -map 0:v -map '1:a?' -c:a copy \
      -c:v libx264 -crf 16 -preset medium -pix_fmt "$pix_fmt" "$out/$clip.denoised.mp4"
  # Before, after and the difference of the middle frame; ffmpeg decodes no
  # further than the frames the preview needs.
  middle=$((frames / 2))
  ffmpeg -v error -nostdin -i "$src" -an -frames:v $((middle + 4)) -f yuv4mpegpipe - |
    "$velmora" --quiet "${settings[@]}" --preview "$middle" "$out/$clip.preview.png" -
  cuts=$(wc -l <"$out/$clip.cuts")
  echo "   $out/$clip.denoised.mp4, $out/$clip.preview.png, $out/$clip.cuts ($cuts cuts)"
done
