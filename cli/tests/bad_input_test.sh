#!/bin/bash
# The program on bad input: one line on standard error that names the
# problem, exit status 2, no crash. A stream cut short still gives its whole
# frames as a valid stream, and a closed output pipe ends the run quietly.
# Usage: bad_input_test.sh VELMORA
set -u
velmora=$1
[ -x /usr/bin/python3 ] || { echo "FAIL: python3 is missing (scripts/install-deps.sh test)"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
passed=0
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

# A 4x2 4:2:0 stream: 8 luma and 2 x 2 chroma bytes a frame.
header="YUV4MPEG2 W4 H2 F25:1 C420jpeg"
frame() { printf 'FRAME\n'; head -c 12 /dev/urandom; }
{ echo "$header"; frame; frame; frame; } >"$dir/good.y4m"
{ echo "$header"; frame; frame; printf 'FRAME\n'; head -c 5 /dev/urandom; } >"$dir/cut.y4m"
{ echo "$header"; frame; printf 'FRAMX\n'; head -c 12 /dev/urandom; } >"$dir/bad_frame_line.y4m"
: >"$dir/empty.y4m"
printf 'RIFF\0\0\0\0AVI LIST' >"$dir/avi.y4m"
printf 'YUV4MPEG2 W4 H2' >"$dir/header_cut.y4m"
echo "YUV4MPEG2 W4 H2 C411" >"$dir/c411.y4m"
echo "YUV4MPEG2 W4 H2 Q1" >"$dir/q_tag.y4m"
echo "YUV4MPEG2 Wfour H2" >"$dir/w_tag.y4m"
echo "YUV4MPEG2 W100000 H100000 C444p16" >"$dir/huge.y4m"
printf '0\nx 12\n' >"$dir/bad_keyframes.txt"
printf '0\n\033[31mred\n' >"$dir/escape_keyframes.txt"
printf '3\0x\n' >"$dir/nul_keyframes.txt"
echo "YUV4MPEG2 W4 H2 W8" >"$dir/w_twice.y4m"
{ echo "$header"; printf 'FRAME '; head -c 70000 /dev/zero | tr '\0' x; echo; } >"$dir/long_frame_line.y4m"
{ echo "YUV4MPEG2 W64 H64 C420jpeg"; for i in $(seq 200); do printf 'FRAME\n'; head -c 6144 /dev/zero; done; } >"$dir/long.y4m"

# expect NAME MESSAGE ARGS...: stdin from $stdin (default: nothing), with
# files limited to $file_limit blocks (ulimit -f; default: no limit).
stdin=/dev/null
file_limit=unlimited
expect() {
  local name=$1 message=$2
  shift 2
  (ulimit -f "$file_limit" && exec env --default-signal=XFSZ "$velmora" "$@") \
    <"$stdin" >"$dir/out" 2>"$dir/err"
  local status=$?
  stdin=/dev/null
  file_limit=unlimited
  local lines
  lines=$(wc -l <"$dir/err")
  if [ $status -ne 2 ]; then
    fail "$name: exit status $status, not 2 ($(head -c 200 "$dir/err"))"
  elif [ "$lines" -ne 1 ]; then
    fail "$name: $lines lines on standard error, not one: $(head -c 300 "$dir/err")"
  elif ! grep -qF -- "velmora: $message" "$dir/err"; then
    fail "$name: '$(cat "$dir/err")' does not say 'velmora: $message'"
  else
    passed=$((passed + 1))
  fi
}

d=$dir
expect "missing input" "cannot open input '$d/missing.y4m': No such file or directory" "$d/missing.y4m" "$d/o.y4m"
expect "unreadable input" "cannot read input '$d': Is a directory" "$d" "$d/o.y4m"
expect "output in a missing folder" "cannot write output '$d/no/o.y4m': No such file or directory" "$d/good.y4m" "$d/no/o.y4m"
expect "output on a full disk" "cannot write output '/dev/full': No space left on device" "$d/good.y4m" /dev/full
file_limit=1
expect "file-size limit on standard output" "cannot write output standard output: File too large" --quiet "$d/long.y4m" -
expect "empty input" "input '$d/empty.y4m' is empty" "$d/empty.y4m" -
# A file that does not begin as YUV4MPEG2 is FFmpeg's libraries' to read, whatever its name.
expect "not YUV4MPEG2 nor a video file" "cannot read input '$d/avi.y4m': not a video file FFmpeg's libraries read" "$d/avi.y4m" -
stdin=$d/avi.y4m
expect "not YUV4MPEG2 on standard input" "input: not a YUV4MPEG2 stream" - -
expect "header cut short" "input: the YUV4MPEG2 header is cut short" "$d/header_cut.y4m" -
expect "unsupported colour space" "input: unsupported colour space 'C411'" "$d/c411.y4m" -
expect "unsupported tag" "input: unsupported tag 'Q1' in the YUV4MPEG2 header" "$d/q_tag.y4m" -
expect "malformed tag" "input: malformed tag 'Wfour' in the YUV4MPEG2 header" "$d/w_tag.y4m" -
expect "repeated tag" "input: repeated tag 'W8' in the YUV4MPEG2 header" "$d/w_twice.y4m" -
expect "frames too large" "input: frames of 100000x100000 are too large" "$d/huge.y4m" -
expect "frame cut short" "input: frame 2 is cut short (5 of 12 bytes)" "$d/cut.y4m" "$d/cut_out.y4m"
expect "frame line malformed" "input: frame 1 does not begin with a FRAME line" "$d/bad_frame_line.y4m" -
expect "frame line too long" "input: frame 0 has a FRAME line longer than 65536 bytes" "$d/long_frame_line.y4m" -
expect "option out of range" "--neighbours: 9 is out of range (0 to 4)" --neighbours 9 "$d/good.y4m" -
expect "option not a number" "--threads: 'many' is not a whole number" --threads many "$d/good.y4m" -
expect "unknown option" "unknown option '--sharpen' (see --help)" --sharpen "$d/good.y4m" -
expect "option without its value" "--threshold needs a value" "$d/good.y4m" - --threshold
expect "no output named" "needs an INPUT and an OUTPUT" "$d/good.y4m"
expect "selection past the clip" "--select 1:7 reaches past the clip, whose frames are 0 to 2" --select 1:7 "$d/good.y4m" -
expect "selection past the clip, previewing an early frame" "--select 0:7 reaches past the clip, whose frames are 0 to 2" --select 0:7 --preview 0 "$d/p.png" "$d/good.y4m"
expect "selection backwards" "--select: '5:1' is not a range of frames" --select 5:1 "$d/good.y4m" -
expect "keyframes file missing" "cannot open keyframes file '$d/none.txt': No such file or directory" --keyframes "$d/none.txt" "$d/good.y4m" -
expect "keyframes file bad" "keyframes file '$d/bad_keyframes.txt' line 2: 'x 12' does not begin with a frame number" --keyframes "$d/bad_keyframes.txt" "$d/good.y4m" -
expect "keyframes file's control bytes not shown raw" "keyframes file '$d/escape_keyframes.txt' line 2: '?[31mred' does not begin with a frame number" --keyframes "$d/escape_keyframes.txt" "$d/good.y4m" -
expect "keyframes file's NUL is no separator" "keyframes file '$d/nul_keyframes.txt' line 1: '3?x' does not begin with a frame number" --keyframes "$d/nul_keyframes.txt" "$d/good.y4m" -
expect "keyframes file without line ends" "keyframes file '/dev/zero' line 1: longer than 4096 bytes" --keyframes /dev/zero "$d/good.y4m" -
expect "preview past the clip" "--preview: there is no frame 9 (the clip's frames are 0 to 2)" --preview 9 "$d/p.png" "$d/good.y4m"
expect "preview not writable" "cannot write preview '$d/no/p.png': No such file or directory" --preview 1 "$d/no/p.png" "$d/good.y4m"

# The stream cut short: its two whole frames, as a stream the tool reads again.
expected_size=$(( ${#header} + 1 + 2 * (6 + 12) ))
actual_size=$(stat -c %s "$d/cut_out.y4m" 2>/dev/null || echo 0)
if [ "$actual_size" -ne "$expected_size" ]; then
  fail "cut stream: output has $actual_size bytes, not the $expected_size of two whole frames"
elif ! "$velmora" --quiet --threshold 0 "$d/cut_out.y4m" "$d/again.y4m" 2>"$dir/err" ||
     ! cmp -s "$d/cut_out.y4m" "$d/again.y4m"; then
  fail "cut stream: its output is not a valid stream: $(cat "$dir/err")"
else
  passed=$((passed + 1))
fi

# A reader that goes away ends the run quietly, with status 0: one that
# reads a little of the stream first, and one gone before the run writes
# (the pipe's reading end closed before the tool starts, so the write
# fails whatever the timing).
after_100_bytes() { "$velmora" "$@" | head -c 100 >/dev/null; return "${PIPESTATUS[0]}"; }
already_gone() {
  /usr/bin/python3 -c 'import os, subprocess, sys
reading, writing = os.pipe()
os.close(reading)
sys.exit(subprocess.call(sys.argv[1:], stdout=writing))' "$velmora" "$@"
}
# name | reader | arguments
while IFS='|' read -r name reader args; do
  # shellcheck disable=SC2086
  $reader --quiet $args 2>"$d/err"
  status=$?
  if [ "$status" -ne 0 ] || [ -s "$d/err" ]; then
    fail "closed pipe, $name: status $status, standard error '$(cat "$d/err")'"
  else
    passed=$((passed + 1))
  fi
done <<TABLE
a stream read in part|after_100_bytes|$d/long.y4m -
a stream|already_gone|$d/long.y4m -
a preview|already_gone|--preview 0 - $d/good.y4m
TABLE

# A stream with no frames is no error: the header alone comes out.
echo "$header" >"$d/no_frames.y4m"
if ! "$velmora" --quiet "$d/no_frames.y4m" "$d/no_frames_out.y4m" || ! cmp -s "$d/no_frames.y4m" "$d/no_frames_out.y4m"; then
  fail "a stream with no frames"
else
  passed=$((passed + 1))
fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
