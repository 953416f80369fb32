#!/bin/bash
# Denoises the real camera clips of Debian's python3-imageio package with
# the velmora tool, file to file with their sound (no pipe: velmora reads and
# writes the .mp4 itself); the cuts between shots that velmora finds, and a
# before/after picture of one frame, are written beside it.
# Usage: denoise-clips.sh VELMORA CLIPS_DIR OUT_DIR
set -euo pipefail
velmora=$1
clips=$2
out=$3
here=$(dirname "$0")

"$here/fetch-clips.sh" "$clips" python3-imageio
mkdir -p "$out"

for clip in realshort cockatoo; do
  src="$clips/$clip.mp4"
  pix_fmt=$(ffprobe -v error -select_streams v:0 -show_entries stream=pix_fmt -of csv=p=0 "$src")
  frames=$(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$src")
  echo "== $clip: $frames frames, $pix_fmt"
  "$velmora" --preset medium --write-cuts "$out/$clip.cuts" "$src" "$out/$clip.denoised.mp4"
  # Before, after and the difference of the middle frame; velmora decodes no
  # further than the frames the preview needs.
  middle=$((frames / 2))
  "$velmora" --quiet --preset medium --preview "$middle" "$out/$clip.preview.png" "$src"
  cuts=$(wc -l <"$out/$clip.cuts")
  echo "   $out/$clip.denoised.mp4, $out/$clip.preview.png, $out/$clip.cuts ($cuts cuts)"
done
