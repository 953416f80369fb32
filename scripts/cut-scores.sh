#!/bin/bash
# Scores the velmora tool's cut detection, and ffmpeg's scdet beside it, on
# the scene-cut test set (scripts/cut-set.py): cuts found, missed and false
# per clip, precision and recall over the set. Exits 1 when velmora misses
# a cut or finds a false one.
# Usage: cut-scores.sh VELMORA [SENSITIVITY]
set -euo pipefail
velmora=$1
sensitivity=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
# shellcheck disable=SC2046
"$here/fetch-clips.sh" "$top/build/clips" $("$here/cut-set.py" packages)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/cut-set.py" build "$top/build/clips" "$work/set"
mkdir "$work/velmora" "$work/scdet"
for clip in "$work"/set/*.y4m; do
  name=$(basename "$clip" .y4m)
  "$velmora" --quiet --neighbours 0 --detect-cuts ${sensitivity:+--cut-sensitivity "$sensitivity"} \
    --write-cuts "$work/velmora/$name.cuts" "$clip" /dev/null
  # scdet with its defaults logs the time of each frame that begins a new scene.
  ffmpeg -nostdin -hide_banner -i "$clip" -vf scdet -f null - 2>&1 |
    sed -n 's/.*lavfi\.scd\.time: \([0-9.]*\).*/\1/p' |
    awk '{ printf "%d\n", $1 * 25 + 0.5 }' >"$work/scdet/$name.cuts"
done
echo "ffmpeg scdet (defaults):"
"$here/cut-set.py" score "$work/set" "$work/scdet" || true
echo
echo "velmora --detect-cuts${sensitivity:+ --cut-sensitivity $sensitivity}:"
"$here/cut-set.py" score "$work/set" "$work/velmora"
