#!/bin/bash
# The preview, pixel by pixel: on a tiny grey clip the PNG, decoded, must
# hold the input frame, the tool's own output of that frame, and the change
# as mid-grey where nothing changed and 8 times the change around it
# elsewhere, with the dark gaps between the panels.
# Usage: preview_test.sh VELMORA
set -u
velmora=$1
command -v ffmpeg >/dev/null ||
  { echo "FAIL: ffmpeg is missing (scripts/install-deps.sh test)"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# 4 x 2 pixels, luma only. Some pixels move by a code or two from frame to
# frame (averaged), some stay (no change), one jumps far (not taken).
w=4
h=2
frames=("102 100 50 200 100 82 150 235"
        "100 100 52 200 100 80 150 16"
        "102 100 50 200 100 81 150 235")
{
  printf 'YUV4MPEG2 W%d H%d F25:1 Ip A1:1 Cmono\n' $w $h
  for f in "${frames[@]}"; do
    printf 'FRAME\n'
    for code in $f; do printf "\\$(printf '%03o' "$code")"; done
  done
} >"$dir/in.y4m"

"$velmora" --quiet "$dir/in.y4m" "$dir/out.y4m" ||
  { echo "FAIL: the clip is not filtered"; exit 1; }
"$velmora" --quiet --preview 1 "$dir/p.png" "$dir/in.y4m" || { echo "FAIL: no preview"; exit 1; }
ffmpeg -v error -nostdin -i "$dir/p.png" -f rawvideo -pix_fmt rgb24 - >"$dir/p.rgb" ||
  { echo "FAIL: the preview is not a PNG ffmpeg reads"; exit 1; }

# bytes FILE: every byte of the file as a decimal number, one a line.
bytes() { od -An -v -tu1 "$1" | tr -s ' ' '\n' | sed '/^$/d'; }
# frame_codes FILE N: the luma codes of frame N of a w x h mono stream.
frame_codes() {
  local header
  header=$(head -1 "$1" | wc -c)
  tail -c +$((header + 1 + $2 * (6 + w * h) + 6)) "$1" | head -c $((w * h)) >"$dir/frame"
  bytes "$dir/frame" | tr '\n' ' '
}
before=$(frame_codes "$dir/in.y4m" 1)
after=$(frame_codes "$dir/out.y4m" 1)
[ "$before" != "$after" ] ||
  { echo "FAIL: the filter changed nothing, so nothing is shown"; exit 1; }

# The expected picture: each code on the editor's scale ((c * 1197 >> 6) -
# 299), then grey as round(Y / 4096 * 255), clamped; gaps are 32.
bytes "$dir/p.rgb" >"$dir/actual"
awk -v w=$w -v h=$h -v before="$before" -v after="$after" '
  function scale(c) { return int(c * 1197 / 64) - 299 }
  function grey(Y,   v) {
    v = Y / 4096 * 255
    v = v < 0 ? 0 : int(v + 0.5)
    return v > 255 ? 255 : v
  }
  function put(v) { print v; print v; print v }
  BEGIN {
    split(before, b, " "); split(after, a, " ")
    for (y = 0; y < h; y++) {
      for (x = 1; x <= w; x++) put(grey(scale(b[y * w + x])))
      for (g = 0; g < 4; g++) put(32)
      for (x = 1; x <= w; x++) put(grey(scale(a[y * w + x])))
      for (g = 0; g < 4; g++) put(32)
      for (x = 1; x <= w; x++) put(grey(2048 + 8 * (scale(a[y * w + x]) - scale(b[y * w + x]))))
    }
  }' >"$dir/expected"
if ! diff "$dir/expected" "$dir/actual" >/dev/null; then
  echo "FAIL: the preview differs from the frames (RGB bytes, expected < > preview):"
  diff "$dir/expected" "$dir/actual" | head -20
  exit 1
fi
echo "the preview holds the input, the output and 8 times the change, pixel by pixel"
