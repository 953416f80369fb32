#!/bin/bash
# Shots and cuts on real camera footage (the clips of Debian's python3-imageio
# and opencv-doc packages, joined at known frames): the cuts found on the
# scene-cut test set (glitches beside cuts and mid-shot among its clips),
# the same cuts in a fade at 8, 10 and 16 bits, a clip A followed by a clip
# B filtered exactly as A and B apart (found cuts and given ones, neighbours
# 1 to 4, every depth and layout), the same for any number of threads, cuts
# written as found and read back, bad cut options and files, the presets,
# and a chunked run with GNU parallel that joins to the whole run.
# The suite runs its four parts (detector, depths, layouts, runs) side by
# side.
# Usage: scene_cuts_test.sh VELMORA CLIPS_DIR SCRIPTS_DIR [PART]
set -u
velmora=$1
clips=$2
scripts=$3
only_part=${4:-}
fetch=$scripts/fetch-clips.sh
clip_packages=$("$scripts/cut-set.py" packages)  # the clips the scene-cut set is made of
. "$(dirname "$0")/clip_checks.sh"
same() { cmp -s "$1" "$2"; }
differ() { ! cmp -s "$1" "$2"; }
# Two threads: the many small runs are then not dominated by taking memory for eight.
run() { "$velmora" --quiet --threads 2 "$@"; }
# join FIRST REST...: YUV4MPEG2 streams of one shape, one after the other.
join() {
  cat "$1"
  shift
  for s in "$@"; do tail -n +2 "$s"; done
}
# decode CLIP FIRST COUNT: COUNT frames from FIRST on, at 96x54, 16-bit 4:4:4.
decode() {
  ffmpeg -v error -nostdin -i "$clips/$1" -an -vf "trim=start_frame=$2,scale=96:54,setsar=1" \
    -frames:v "$3" -pix_fmt yuv444p16le -strict -1 -f yuv4mpegpipe -
}
# convert PIX_FMT: a stream on standard input in another layout and depth.
convert() {
  ffmpeg -v error -nostdin -f yuv4mpegpipe -i - -pix_fmt "$1" -strict -1 -f yuv4mpegpipe -
}
# payload STREAM: the frames without the header line.
payload() { tail -n +2 "$1"; }
same_frames() { cmp -s <(payload "$1") <(payload "$2"); }

# The scene-cut test set, which later parts take clips from too.
"$scripts/cut-set.py" build "$clips" "$dir/set"

if part detector; then
# The detector on each clip of the test set, against the known cuts.
mkdir "$dir/found"
for clip in "$dir"/set/*.y4m; do
  run --neighbours 0 --detect-cuts --write-cuts "$dir/found/$(basename "$clip" .y4m).cuts" \
    "$clip" /dev/null
done
if "$scripts/cut-set.py" score "$dir/set" "$dir/found" >"$dir/score"; then
  passed=$((passed + 1))
else
  echo "FAIL: cuts found on the test set:"
  cat "$dir/score"
  failed=$((failed + 1))
fi
# The same cuts at every depth: the fade clip (a fade to black and up, then
# a hard cut) at 10 and 16 bits gives the cuts found at 8.
for fmt in yuv420p10le yuv420p16le; do
  convert "$fmt" <"$dir/set/fade.y4m" >"$dir/fade.$fmt.y4m"
  run --neighbours 0 --detect-cuts --write-cuts "$dir/fade.$fmt.cuts" "$dir/fade.$fmt.y4m" /dev/null
  check "cuts in the fade clip at $fmt are those at 8 bits" \
    same "$dir/found/fade.cuts" "$dir/fade.$fmt.cuts"
done
fi

# A then B, filtered with shots, is A filtered and B filtered: neighbours 1
# to 4 at 8 and 10 bits, then every other layout and depth at 2.
printf '16 I\n' >"$dir/true.cuts"
decode cockatoo.mp4 40 16 >"$dir/a.y4m"
decode cockatoo.mp4 200 12 >"$dir/b.y4m"
make_ab() {  # make_ab PIX_FMT: A, B and A then B in that format, once
  [ -s "$dir/a.$1.y4m" ] || {
    convert "$1" <"$dir/a.y4m" >"$dir/a.$1.y4m"
    convert "$1" <"$dir/b.y4m" >"$dir/b.$1.y4m"
    join "$dir/a.$1.y4m" "$dir/b.$1.y4m" >"$dir/ab.$1.y4m"
  }
}
# A then B at 8 bits, which later parts take too.
make_ab yuv420p
ab=$dir/ab.yuv420p.y4m
ab_case() {  # ab_case PIX_FMT NEIGHBOURS
  local fmt=$1 n=$2
  make_ab "$fmt"
  local opts=(--neighbours "$n" --threshold 80 --luma-percent 60 --chroma-percent 60)
  run "${opts[@]}" "$dir/a.$fmt.y4m" "$dir/a.out.y4m"
  run "${opts[@]}" "$dir/b.$fmt.y4m" "$dir/b.out.y4m"
  join "$dir/a.out.y4m" "$dir/b.out.y4m" >"$dir/apart.out.y4m"
  run "${opts[@]}" --detect-cuts --write-cuts "$dir/found.cuts" "$dir/ab.$fmt.y4m" "$dir/found.out.y4m"
  check "$fmt, $n neighbours: the cut is found" same "$dir/true.cuts" "$dir/found.cuts"
  check "$fmt, $n neighbours: --detect-cuts gives A and B apart" \
    same "$dir/apart.out.y4m" "$dir/found.out.y4m"
  run "${opts[@]}" --cuts "$dir/true.cuts" "$dir/ab.$fmt.y4m" "$dir/given.out.y4m"
  check "$fmt, $n neighbours: --cuts gives A and B apart" same "$dir/apart.out.y4m" "$dir/given.out.y4m"
  run "${opts[@]}" "$dir/ab.$fmt.y4m" "$dir/across.out.y4m"
  check "$fmt, $n neighbours: without shots the frames at the cut differ" \
    differ "$dir/apart.out.y4m" "$dir/across.out.y4m"
}

if part depths; then
for fmt in yuv420p yuv420p10le; do
  for n in 1 2 3 4; do ab_case $fmt $n; done
done

# Shots combine with the selection and the keyframes: a neighbour must pass all.
printf '6\n22\n' >"$dir/keyframes"
opts=(--neighbours 3 --threshold 80 --select 4:25 --keyframes "$dir/keyframes" --keyframe-bound)
run "${opts[@]}" --detect-cuts "$ab" "$dir/all.found.y4m"
run "${opts[@]}" --cuts "$dir/true.cuts" "$ab" "$dir/all.given.y4m"
run "${opts[@]}" "$ab" "$dir/all.none.y4m"
check "shots with selection and keyframes: found and given cuts agree" \
  same "$dir/all.found.y4m" "$dir/all.given.y4m"
check "shots with selection and keyframes: the cut still bounds" \
  differ "$dir/all.found.y4m" "$dir/all.none.y4m"

fi

if part layouts; then
for fmt in gray yuv422p yuv444p yuv420p9le yuv422p12le yuv444p14le gray16le; do ab_case $fmt 2; done
fi

if part runs; then
# The same cuts and output on any number of threads; cuts written and read
# back give the output of finding them.
clip=$dir/set/close_cuts.y4m
for t in 1 3 8; do
  run --neighbours 3 --detect-cuts --write-cuts "$dir/t$t.cuts" --threads $t "$clip" "$dir/t$t.out.y4m"
done
for t in 3 8; do
  check "cuts on 1 and $t threads" same "$dir/t1.cuts" "$dir/t$t.cuts"
  check "output on 1 and $t threads" same "$dir/t1.out.y4m" "$dir/t$t.out.y4m"
done
clip=$dir/set/scenes.y4m
run --neighbours 3 --spatial 3x3 --detect-cuts --write-cuts "$dir/w.cuts" "$clip" \
  "$dir/detected.out.y4m"
run --neighbours 3 --spatial 3x3 --cuts "$dir/w.cuts" "$clip" "$dir/read.out.y4m"
check "--write-cuts then --cuts gives the output of --detect-cuts" \
  same "$dir/detected.out.y4m" "$dir/read.out.y4m"
check "--write-cuts writes 'N I' lines" grep -qx '30 I' "$dir/w.cuts"
# The preview reads only as far as its frame needs, cuts included.
for f in 27 29 30; do
  run --neighbours 3 --detect-cuts --preview $f "$dir/found.png" "$clip"
  run --neighbours 3 --cuts "$dir/w.cuts" --preview $f "$dir/given.png" "$clip"
  check "preview of frame $f with found and given cuts" same "$dir/found.png" "$dir/given.png"
done

# Cuts are written as soon as they are found: with the stream held open
# after frame 40, the cut at 30 is in the file while the run waits for more
# (under its temporary name, beside it, until the run ends).
mkfifo "$dir/fifo"
run --neighbours 2 --threads 1 --detect-cuts --write-cuts "$dir/live.cuts" "$dir/fifo" /dev/null \
  2>/dev/null &
pid=$!
exec 3>"$dir/fifo"
head -c $(($(head -n 1 "$clip" | wc -c) + 41 * (6 + 320 * 180 * 3 / 2))) "$clip" >&3
for _ in $(seq 100); do grep -qs '^30 I$' "$dir"/.live.cuts.velmora-* && break; sleep 0.1; done
check "a cut is written while the stream goes on" grep -qsx '30 I' "$dir"/.live.cuts.velmora-*
exec 3>&-
wait $pid
check "the cuts file takes its name when the run ends" grep -qx '30 I' "$dir/live.cuts"

# Bad cut options and files: one line, status 2, and no output written.
expect_error() {  # expect_error NAME MESSAGE ARGS...
  local name=$1 message=$2
  shift 2
  rm -f "$dir/never.out.y4m"
  "$velmora" --quiet "$@" "$ab" "$dir/never.out.y4m" 2>"$dir/err"
  local status=$?
  if [ $status -eq 2 ] && [ "$(wc -l <"$dir/err")" -eq 1 ] &&
     grep -qF -- "velmora: $message" "$dir/err" && [ ! -e "$dir/never.out.y4m" ]; then
    passed=$((passed + 1))
  else
    local written=none
    [ -e "$dir/never.out.y4m" ] && written=written
    echo "FAIL: $name: status $status, output $written: $(cat "$dir/err")"
    failed=$((failed + 1))
  fi
}
printf '12 I\nthirty\n' >"$dir/bad.cuts"
expect_error "sensitivity above 100" "--cut-sensitivity: 101 is out of range (0 to 100)" \
  --detect-cuts --cut-sensitivity 101
expect_error "sensitivity below 0" "--cut-sensitivity: -1 is out of range (0 to 100)" \
  --detect-cuts --cut-sensitivity -1
expect_error "sensitivity not a number" "--cut-sensitivity: 'high' is not a whole number" \
  --detect-cuts --cut-sensitivity high
expect_error "unwritable cuts file" "cannot write cuts file '$dir/no/such/dir/cuts'" \
  --detect-cuts --write-cuts "$dir/no/such/dir/cuts"
expect_error "cuts file that does not parse" "cuts file '$dir/bad.cuts' line 2: 'thirty'" \
  --cuts "$dir/bad.cuts"
expect_error "missing cuts file" "cannot open cuts file '$dir/none.cuts'" --cuts "$dir/none.cuts"
expect_error "both --cuts and --detect-cuts" "--cuts and --detect-cuts exclude each other" \
  --detect-cuts --cuts "$dir/true.cuts"
expect_error "--write-cuts alone" "--write-cuts writes the cuts found: it needs --detect-cuts" \
  --write-cuts "$dir/w2.cuts"
expect_error "--cut-sensitivity alone" "--cut-sensitivity needs --detect-cuts" --cut-sensitivity 20
expect_error "unknown preset" "--preset: 'max' is not a preset (light, medium, strong or auto)" \
  --preset max
# A full disk while the cuts are written.
run --detect-cuts --write-cuts /dev/full "$ab" "$dir/full.out.y4m" 2>"$dir/err"
status=$?
check "a full disk for the cuts file is reported (status $status: $(cat "$dir/err"))" \
  grep -qx "velmora: cannot write cuts file '/dev/full': No space left on device" "$dir/err"

# Presets: the options they stand for, and explicit options win in any order.
clip=$ab
preset_case() {  # preset_case NAME SPELLED...
  local name=$1
  shift
  run --preset "$name" "$clip" "$dir/preset.out.y4m"
  run "$@" --detect-cuts "$clip" "$dir/spelled.out.y4m"
  check "--preset $name is its options spelled out" same "$dir/preset.out.y4m" "$dir/spelled.out.y4m"
}
preset_case light --neighbours 4 --threshold 20 --luma-percent 80 --chroma-percent 80 \
  --spatial 3x3
preset_case medium --neighbours 4 --threshold 70 --luma-percent 40 --chroma-percent 40 \
  --spatial 3x3
preset_case strong --neighbours 3 --threshold 100 --luma-percent 60 --chroma-percent 60 \
  --spatial 5x5
run --neighbours 1 --spatial vertical --threshold 100 --luma-percent 60 --chroma-percent 60 \
  --detect-cuts "$clip" "$dir/explicit.out.y4m"
run --neighbours 1 --spatial vertical --preset strong "$clip" "$dir/before.out.y4m"
run --preset strong --spatial vertical --neighbours 1 "$clip" "$dir/after.out.y4m"
check "an option before --preset wins over it" same "$dir/explicit.out.y4m" "$dir/before.out.y4m"
check "an option after --preset wins over it" same "$dir/explicit.out.y4m" "$dir/after.out.y4m"
run --preset strong --cuts "$dir/true.cuts" "$clip" "$dir/preset_cuts.out.y4m"
check "--cuts stands instead of the preset's detection" \
  same "$dir/preset_cuts.out.y4m" "$dir/preset.out.y4m"

# Chunks cut by ffmpeg at found cuts, filtered apart by GNU parallel, each
# with the cuts inside it, join to the whole run.
if command -v parallel >/dev/null; then
  clip=$dir/set/scenes.y4m
  settings=(--neighbours 3 --threshold 70 --spatial 3x3)
  run "${settings[@]}" --cuts "$dir/w.cuts" "$clip" "$dir/whole.out.y4m"
  # Pieces from cut to cut, two shots each: "first end" (end exclusive).
  frames=$((($(stat -c %s "$clip") - $(head -n 1 "$clip" | wc -c)) / (6 + 320 * 180 * 3 / 2)))
  awk -v n="$frames" 'BEGIN { s = 0 } NR % 2 == 0 { print s, $1; s = $1 } END { print s, n }' \
    "$dir/w.cuts" >"$dir/pieces"
  export velmora dir clip
  parallel --colsep ' ' --jobs 3 '
    ffmpeg -v error -nostdin -i "$clip" -vf "trim=start_frame={1}:end_frame={2}" \
      -f yuv4mpegpipe - |
    "$velmora" --quiet --neighbours 3 --threshold 70 --spatial 3x3 \
      --cuts <(awk -v s={1} -v e={2} "\$1 > s && \$1 < e { print \$1 - s }" "$dir/w.cuts") \
      - "$dir/piece.{1}.y4m"' :::: "$dir/pieces"
  mapfile -t pieces < <(awk -v d="$dir" '{ print d "/piece." $1 ".y4m" }' "$dir/pieces")
  join "${pieces[@]}" >"$dir/joined.out.y4m"
  check "chunks filtered apart (${#pieces[@]} pieces) join to the whole run" \
    same_frames "$dir/whole.out.y4m" "$dir/joined.out.y4m"
else
  echo "FAIL: GNU parallel is missing (scripts/install-deps.sh test)"
  failed=$((failed + 1))
fi

fi

summary
