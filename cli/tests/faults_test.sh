#!/bin/bash
# The program under faults: a stream cut at many points, a disk that fills up
# while the output is written, and pictures too large for the memory there is.
# Usage: faults_test.sh VELMORA
set -u
velmora=$1
dir=$(mktemp -d)
mounted=""
cleanup() {
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
passed=0
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
pass() { passed=$((passed + 1)); }

# A 6x4 4:2:0 stream of eight frames: 24 luma and 2 x 6 chroma bytes a frame.
header="YUV4MPEG2 W6 H4 F25:1 C420jpeg"
frame_size=$((6 + 36))
head_size=$((${#header} + 1))
{
  echo "$header"
  for i in $(seq 8); do printf 'FRAME\n'; head -c 36 /dev/urandom; done
} >"$dir/whole.y4m"
total=$(stat -c %s "$dir/whole.y4m")

# Cut at random points (and at the edges of the header and of every frame):
# every whole frame before the cut comes out, exactly as the tool gives a
# clip that ends there; a cut inside a frame or the header is reported (and
# inside the first frame, nothing is written).
RANDOM=2024
cuts="0 1 $((head_size - 1)) $head_size $((head_size + 3))"
cuts="$cuts $((head_size + frame_size)) $((total - 1))"
for i in $(seq 30); do cuts="$cuts $((RANDOM % total))"; done
# The output of the whole frames before a cut: the tool runs once on each
# such prefix, however many cuts share it.
clean_output() {  # clean_output WHOLE: prints the path of its output
  local out=$dir/clean_out_$1.y4m
  if [ ! -e "$out" ]; then
    head -c $((head_size + $1 * frame_size)) "$dir/whole.y4m" >"$dir/clean.y4m"
    "$velmora" --quiet "$dir/clean.y4m" "$out" 2>/dev/null
  fi
  echo "$out"
}
for cut in $(printf '%s\n' $cuts | sort -nu); do
  head -c "$cut" "$dir/whole.y4m" >"$dir/cut.y4m"
  rm -f "$dir/out.y4m"
  "$velmora" --quiet "$dir/cut.y4m" "$dir/out.y4m" 2>"$dir/err"
  status=$?
  if [ "$cut" -lt "$head_size" ]; then
    message="input: the YUV4MPEG2 header is cut short"
    [ "$cut" -eq 0 ] && message="input '$dir/cut.y4m' is empty"
    if [ $status -ne 2 ] || [ "$(wc -l <"$dir/err")" -ne 1 ] || [ -e "$dir/out.y4m" ] ||
       ! grep -qF "velmora: $message" "$dir/err"; then
      fail "cut at $cut (in the header): status $status, '$(cat "$dir/err")'"
    else
      pass
    fi
    continue
  fi
  whole=$(( (cut - head_size) / frame_size ))
  on_boundary=$(( (cut - head_size) % frame_size == 0 ))
  expected_status=$(( on_boundary ? 0 : 2 ))
  if [ $status -ne $expected_status ]; then
    fail "cut at $cut: status $status, not $expected_status ('$(cat "$dir/err")')"
  elif [ $status -eq 2 ] && ! grep -q "^velmora: input: frame $whole is cut short" "$dir/err"; then
    fail "cut at $cut: '$(cat "$dir/err")' does not say that frame $whole is cut short"
  elif [ $status -eq 2 ] && [ $whole -eq 0 ]; then
    # No frame filtered: nothing is written.
    if [ -e "$dir/out.y4m" ]; then fail "cut at $cut: an output was written"; else pass; fi
  elif ! cmp -s "$dir/out.y4m" "$(clean_output $whole)"; then
    fail "cut at $cut: the output is not that of the $whole whole frames before the cut"
  else
    pass
  fi
done

# A disk that fills up: a small file system (tmpfs) where the machine lets us
# mount one, else a limit on the size of files. Either way the run ends with
# status 2 and one line naming the output, whatever point the disk fills at.
{
  echo "YUV4MPEG2 W64 H64 C444"
  for i in $(seq 40); do printf 'FRAME\n'; head -c 12288 /dev/urandom; done
} >"$dir/large.y4m"
if mkdir -p "$dir/small" && mount -t tmpfs -o size=256k tmpfs "$dir/small" 2>/dev/null; then
  mounted=$dir/small
  target=$dir/small/out.y4m
  reason="No space left on device"
  limit=""
else
  target=$dir/out_limited.y4m
  reason="File too large"
  limit=128  # kilobytes, well below the 490 kB of output
fi
(
  [ -n "$limit" ] && { trap '' XFSZ; ulimit -f "$limit"; }
  exec "$velmora" --quiet --threads 2 "$dir/large.y4m" "$target"
) 2>"$dir/err"
status=$?
if [ $status -ne 2 ] || [ "$(wc -l <"$dir/err")" -ne 1 ] ||
   ! grep -qF "velmora: cannot write output '$target': $reason" "$dir/err"; then
  fail "full disk: status $status, '$(cat "$dir/err")'"
else
  pass
fi

# Pictures too large are refused from the header alone, before anything is
# allocated (so even with little memory the message is the size, not the
# memory); pictures the tool takes but the memory cannot hold are refused
# with a message, not a crash. FFmpeg's libraries alone map some 130 MB of
# address space, which the limits leave room for. Address-space limits do
# not mix with the sanitizers' shadow memory, so those builds skip this part.
if grep -q __asan_init "$velmora"; then
  echo "(memory limits skipped under the sanitizers)"
else
  echo "YUV4MPEG2 W16384 H16384 C420jpeg" >"$dir/huge.y4m"
  (ulimit -v 196608; exec "$velmora" --quiet "$dir/huge.y4m" "$dir/o.y4m") 2>"$dir/err"
  status=$?
  if [ $status -ne 2 ] ||
     ! grep -q "^velmora: input: frames of 16384x16384 are too large" "$dir/err"; then
    fail "too large: status $status, '$(cat "$dir/err")'"
  else
    pass
  fi
  { echo "YUV4MPEG2 W8192 H8192 C420jpeg"; printf 'FRAME\n'; } >"$dir/big.y4m"
  (ulimit -v 393216; exec "$velmora" --quiet "$dir/big.y4m" "$dir/o.y4m") 2>"$dir/err"
  status=$?
  if [ $status -ne 2 ] || [ "$(wc -l <"$dir/err")" -ne 1 ] ||
     ! grep -q "^velmora: not enough memory for frames of 8192x8192" "$dir/err"; then
    fail "no memory: status $status, '$(cat "$dir/err")'"
  else
    pass
  fi
fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
