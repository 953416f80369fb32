#!/bin/bash
# The tool never destroys a user's file. Each case runs in a fresh folder
# holding a small clip (in.y4m), last night's output (out.y4m) and cuts
# (cuts.txt), links to the clip and a link to a file not made yet, and checks
# how the tool ended (its exit status, or the signal that ended it), the one
# line on standard error, the clip's bytes against a checksum taken before,
# the output's state (absent, untouched, or a valid stream of whole frames
# that ffmpeg reads, with the owner it should have), and that no temporary
# file is left in the folder.
# Usage: file_safety_test.sh VELMORA
set -u
velmora=$(realpath "$1")
command -v ffmpeg >/dev/null || { echo "FAIL: ffmpeg is missing (scripts/install-deps.sh test)"; exit 1; }
[ -x /usr/bin/python3 ] || { echo "FAIL: python3 is missing (scripts/install-deps.sh test)"; exit 1; }
dir=$(mktemp -d)
chmod 755 "$dir"  # the cases run without privileges read the clip here
feeder=""
cleanup() {
  [ -n "$feeder" ] && kill "$feeder" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
passed=0
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
# A case this machine cannot run: skipped in a developer's run, a failure in
# the test command's (VELMORA_REQUIRE_ALL=1, tests/cannot_run.sh).
cannot_run_case() {
  if [ "${VELMORA_REQUIRE_ALL:-0}" = 1 ]; then fail "cannot run: $*"; else echo "SKIP: $*"; fi
}

# Clips of 16x16 4:2:0 frames of noise: 384 bytes behind a 6-byte FRAME line.
clip() {  # clip FRAMES
  ffmpeg -v error -nostdin -f lavfi -i testsrc2=s=16x16:r=25 -vf noise=alls=80:allf=t \
    -frames:v "$1" -pix_fmt yuv420p -f yuv4mpegpipe -
}
clip 5 >"$dir/small.y4m"
clip 100 >"$dir/long.y4m"
header=$(head -n 1 "$dir/small.y4m")
head_size=$((${#header} + 1))
record=$((6 + 384))
"$velmora" --quiet --threads 2 "$dir/long.y4m" "$dir/long_filtered.y4m"
head -c $((head_size + 3 * record + 106)) "$dir/small.y4m" >"$dir/cut.y4m"
# The cuts found in the whole frames before that cut.
head -c $((head_size + 3 * record)) "$dir/small.y4m" >"$dir/three.y4m"
"$velmora" --quiet --detect-cuts --write-cuts "$dir/three.cuts" "$dir/three.y4m" /dev/null
printf 'RIFF\0\0\0\0AVI LIST' >"$dir/bad.y4m"
printf '0\n3\n' >"$dir/kf.txt"
# A good header, then no FRAME line: the stream is damaged at frame 0.
{ echo "$header"; printf 'FRAMX\n'; head -c 384 /dev/zero; } >"$dir/garbage.y4m"

# A fresh folder for a case, copied from one made once: the clip, links to
# it, last night's output.
template=$dir/template
mkdir "$template"
cp "$dir/small.y4m" "$template/in.y4m"
cp "$dir/cut.y4m" "$dir/bad.y4m" "$dir/garbage.y4m" "$dir/kf.txt" "$template/"
ln -s in.y4m "$template/link.y4m"
ln "$template/in.y4m" "$template/hard.y4m"
ln -s made.y4m "$template/dangling.y4m"
echo "last night's good result" >"$template/out.y4m"
echo "12 I" >"$template/cuts.txt"
input_sum=$(md5sum <"$template/in.y4m")
listing=$(ls -A "$template")
n=0
fresh() {
  n=$((n + 1))
  case_dir=$dir/case$n
  cp -a "$template" "$case_dir"
  listing_before=$listing
}

# verify NAME STATUS LINE FILE STATE: after a run ($status: an exit status,
# or the name of the signal that ended it; $case_dir/err), FILE (in the
# case's folder) is absent, untouched (the bytes it had), a stream:K of K
# whole frames, prefix:K, the first K frames of the long clip's whole run,
# or as:NAME, the bytes of the file NAME made in set-up; STATE@USER:GROUP
# also says whose it is, STATE%MODE its permissions (as stat's %a shows them).
verify() {
  local name=$1 expected_status=$2 line=$3 file=$4 state=${5%%[@%]*} owner="" mode=""
  [[ $5 == *@* ]] && owner=${5#*@} && owner=${owner%%%*}
  [[ $5 == *%* ]] && mode=${5#*%}
  local path=$case_dir/$file problem="" expected_err=""
  [ -n "$line" ] && expected_err="velmora: $line"
  local err
  err=$(<"$case_dir/err")
  if [ "$status" != "$expected_status" ]; then
    problem="ended by $status, not $expected_status ('$err')"
  elif [ "$err" != "$expected_err" ]; then
    problem="standard error '$err', not '$expected_err'"
  elif [ "$(md5sum <"$case_dir/in.y4m")" != "$input_sum" ]; then
    problem="the input's bytes changed"
  elif [ "$(ls -A "$case_dir" | grep -vx -e err -e "$file")" != \
         "$(echo "$listing_before" | grep -vx "$file")" ]; then
    problem="the folder holds $(ls -A "$case_dir" | tr '\n' ' '), not $(echo "$listing_before" | tr '\n' ' ')"
  else
    case $state in
      absent) [ -e "$path" ] && problem="$file exists" ;;
      untouched)
        [ "$(md5sum <"$path")" = "$sum_before" ] || problem="$file was changed" ;;
      as:*) cmp -s "$path" "$dir/${state#as:}" || problem="$file does not hold what ${state#as:} does" ;;
      stream:* | prefix:*)
        local frames=${state#*:} size frames_read
        size=$(stat -c %s "$path" 2>/dev/null || echo 0)
        frames_read=$(ffmpeg -v error -nostdin -f yuv4mpegpipe -i "$path" -f framemd5 - 2>&1 |
                      grep -vc '^#')
        if [ "$size" -ne $((head_size + frames * record)) ]; then
          problem="$file has $size bytes, not the $((head_size + frames * record)) of $frames frames"
        elif [ "$frames_read" -ne "$frames" ]; then
          problem="ffmpeg reads $frames_read frames in $file, not $frames"
        elif [ "${state%%:*}" = prefix ] && ! cmp -s -n "$size" "$path" "$dir/long_filtered.y4m"; then
          problem="$file is not the first $frames frames of the whole run"
        fi ;;
    esac
    if [ -z "$problem" ] && [ -n "$owner" ] && [ "$(stat -c %U:%G "$path")" != "$owner" ]; then
      problem="$file belongs to $(stat -c %U:%G "$path"), not $owner"
    fi
    if [ -z "$problem" ] && [ -n "$mode" ] && [ "$(stat -c %a "$path")" != "$mode" ]; then
      problem="$file has permissions $(stat -c %a "$path"), not $mode"
    fi
  fi
  if [ -n "$problem" ]; then fail "$name: $problem"; else passed=$((passed + 1)); fi
}

exec {pause}<> <(:)  # reading it times out: a pause without a process
wait_until() {  # wait_until COMMAND...: at most five seconds
  local i
  for ((i = 0; i < 500; i++)); do
    "$@" && return 0
    read -r -t 0.01 -u $pause
  done
  return 1
}

# How a case runs: plainly; with a limit on the size of files (ulimit -f,
# which also stands for a full disk, needing no rights to mount one) whose
# signal ends the program unless it is ignored; with FILE (the case's file)
# on standard input, or as standard output (appended to, opened in place, or
# through a pipe); without privileges; as root; over a file with the
# permissions its expected state names; after a run to out.y4m was
# killed outright (SIGKILL), leaving its temporary file; or while a run to
# out.y4m is still going.
run_plain() { (cd "$case_dir" && exec "$velmora" --quiet "$@") 2>"$case_dir/err"; status=$?; }
run_file_limit() {
  (cd "$case_dir" && ulimit -f 1 && exec env --default-signal=XFSZ "$velmora" --quiet "$@") \
    2>"$case_dir/err"
  status=$?
}
run_stdin_file() {
  (cd "$case_dir" && exec "$velmora" --quiet "$@" <"$file") 2>"$case_dir/err"
  status=$?
}
run_stdout_append() {
  (cd "$case_dir" && exec "$velmora" --quiet "$@" >>"$file") 2>"$case_dir/err"
  status=$?
}
run_stdout_in_place() {
  (cd "$case_dir" && exec "$velmora" --quiet "$@" 1<>"$file") 2>"$case_dir/err"
  status=$?
}
run_stdout_pipe() {
  (cd "$case_dir" && exec "$velmora" --quiet "$@") 2>"$case_dir/err" | cat >>"$case_dir/$file"
  status=${PIPESTATUS[0]}
}
run_as_root() { run_plain "$@"; }
run_kept_mode() { run_plain "$@"; }  # the file is given the permissions its state names first
temporary_left() { compgen -G "$case_dir/.out.y4m.velmora-*" >/dev/null; }
# A run to out.y4m that has begun its output and waits for frame 0 (it has
# the header alone), and its end by SIGKILL.
start_stalled_run() {
  mkfifo "$case_dir/stall"
  (cd "$case_dir" && exec "$velmora" --quiet stall out.y4m) 2>/dev/null &
  stalled=$!
  exec {stall}>"$case_dir/stall"
  head -n 1 "$case_dir/in.y4m" >&$stall
  wait_until temporary_left
}
kill_stalled_run() {
  kill -KILL $stalled
  { wait $stalled; } 2>/dev/null
  exec {stall}>&-
  rm "$case_dir/stall"
}
run_after_sigkill() {
  local left=yes
  start_stalled_run || left=no
  kill_stalled_run
  temporary_left || left=no
  run_plain "$@"
  [ $left = yes ] || echo "(the killed run left no temporary file)" >>"$case_dir/err"
}
run_beside_a_running_run() {
  start_stalled_run
  run_plain "$@"
  temporary_left || echo "(the running run's temporary file was removed)" >>"$case_dir/err"
  kill_stalled_run
  rm -f "$case_dir"/.out.y4m.velmora-*
}

if [ "$(id -u)" -ne 0 ]; then
  unprivileged=()
elif setpriv --reuid=nobody --regid=nogroup --clear-groups "$velmora" --version >/dev/null 2>&1; then
  unprivileged=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
  unprivileged=none
fi
run_unprivileged() {
  (cd "$case_dir" && exec "${unprivileged[@]}" "$velmora" --quiet "$@") 2>"$case_dir/err"
  status=$?
}

same="is the same file as the input 'in.y4m'; nothing was written"
not_whole="its folder is not writable, and an existing file is only replaced whole, by a new one written beside it"
# name | how it runs | status | the line on standard error | file | its state | arguments
cases=(
  "output = input by its path|plain|2|output 'in.y4m' $same|in.y4m|untouched|in.y4m in.y4m"
  "output = input as ./path|plain|2|output './in.y4m' $same|in.y4m|untouched|in.y4m ./in.y4m"
  "output = input through a symbolic link|plain|2|output 'link.y4m' $same|in.y4m|untouched|in.y4m link.y4m"
  "output = input through a hard link|plain|2|output 'hard.y4m' $same|in.y4m|untouched|in.y4m hard.y4m"
  "preview = input|plain|2|preview 'in.y4m' $same|in.y4m|untouched|--preview 1 in.y4m in.y4m"
  "output = keyframes file|plain|2|output 'kf.txt' is the same file as the keyframes file 'kf.txt'; nothing was written|kf.txt|untouched|--keyframes kf.txt in.y4m kf.txt"
  "cuts file = input|plain|2|cuts file 'in.y4m' $same|in.y4m|untouched|--detect-cuts --write-cuts in.y4m in.y4m out.y4m"
  "cuts file = output, a new path|plain|2|cuts file 'new.txt' is the same file as the output './new.txt'; nothing was written|new.txt|absent|--detect-cuts --write-cuts new.txt in.y4m ./new.txt"
  "output = cuts file read|plain|2|output 'kf.txt' is the same file as the cuts file 'kf.txt'; nothing was written|kf.txt|untouched|--cuts kf.txt in.y4m kf.txt"
  "a bad header over an existing output|plain|2|cannot read input 'bad.y4m': not a video file FFmpeg's libraries read|out.y4m|untouched|bad.y4m out.y4m"
  "an option found wrong after frames were written|plain|2|--select 1:7 reaches past the clip, whose frames are 0 to 4|out.y4m|untouched|--threads 1 --select 1:7 in.y4m out.y4m"
  "input = output on standard input|stdin_file|2|output 'in.y4m' is the same file as the input (standard input); nothing was written|in.y4m|untouched|- in.y4m"
  "standard output appended to the input|stdout_append|2|output (standard output) $same|in.y4m|untouched|in.y4m -"
  "standard output opened on the input in place|stdout_in_place|2|output (standard output) $same|in.y4m|untouched|in.y4m -"
  "cuts file = standard output, as /dev/stdout|stdout_pipe|2|cuts file '/dev/stdout' is the same file as the output (standard output); nothing was written|out.y4m|untouched|--detect-cuts --write-cuts /dev/stdout in.y4m -"
  "cuts file - is standard output, not a file|plain|0||out.y4m|stream:5|--detect-cuts --write-cuts - in.y4m out.y4m"
  "progress file = input|plain|2|progress file 'in.y4m' $same|in.y4m|untouched|--progress-file in.y4m in.y4m out.y4m"
  "a failed run leaves the cuts file|plain|2|cannot write output 'no/out.y4m': No such file or directory|cuts.txt|untouched|--detect-cuts --write-cuts cuts.txt in.y4m no/out.y4m"
  "damage before any frame over an existing output|plain|2|input: frame 0 does not begin with a FRAME line|out.y4m|untouched|garbage.y4m out.y4m"
  "a file-size limit under an existing output|file_limit|2|cannot write output 'out.y4m': File too large|out.y4m|untouched|--threads 2 ../long.y4m out.y4m"
  "a file-size limit under a new output|file_limit|2|cannot write output 'new.y4m': File too large|new.y4m|absent|../long.y4m new.y4m"
  "a cut input replaces the output with its whole frames|plain|2|input: frame 3 is cut short (100 of 384 bytes)|out.y4m|stream:3|cut.y4m out.y4m"
  "a cut input replaces the cuts file with its whole frames' cuts|plain|2|input: frame 3 is cut short (100 of 384 bytes)|cuts.txt|as:three.cuts|--detect-cuts --write-cuts cuts.txt cut.y4m out.y4m"
  "a run that succeeds replaces the output|plain|0||out.y4m|prefix:100|--threads 2 ../long.y4m out.y4m"
  "a dangling symbolic link is written through|plain|0||made.y4m|stream:5|in.y4m dangling.y4m"
  "a killed run's temporary file is removed by the next|after_sigkill|0||out.y4m|stream:5|in.y4m out.y4m"
  "a running run's temporary file is left alone|beside_a_running_run|0||out.y4m|stream:5|in.y4m out.y4m"
  "a killed run's temporary file is removed by the next run in its folder|after_sigkill|0||other.y4m|stream:5|in.y4m other.y4m"
  "a running run's temporary file is left alone by a run to another file|beside_a_running_run|0||other.y4m|stream:5|in.y4m other.y4m"
  "root over another user's file keeps its owner|as_root|0||out.y4m|stream:5@nobody:nogroup|in.y4m out.y4m"
  "a replaced output keeps its permissions|kept_mode|0||out.y4m|stream:5%755|in.y4m out.y4m"
  "a replaced output keeps its sticky bit|kept_mode|0||out.y4m|stream:5%1664|in.y4m out.y4m"
  "a folder without write permission|unprivileged|2|cannot write output 'locked/new.y4m': Permission denied|locked/new.y4m|absent|in.y4m locked/new.y4m"
  "a writable output in a folder without write permission|unprivileged|2|cannot write output 'locked/mine.y4m': $not_whole|locked/mine.y4m|untouched|in.y4m locked/mine.y4m"
  "a read-only output in a writable folder|unprivileged|2|cannot write output 'readonly.y4m': Permission denied|readonly.y4m|untouched|in.y4m readonly.y4m"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name how expected_status line file state arguments <<<"$row"
  read -ra args <<<"$arguments"
  fresh
  if [ "$how" = unprivileged ]; then
    if [ "${unprivileged[*]}" = none ]; then
      cannot_run_case "$name (running as root, and setpriv cannot drop privileges)"
      continue
    fi
    # A folder nobody but root may write, holding a file anyone may write,
    # and a read-only file in a folder anyone may write (so that only the
    # file's own permission protects it).
    mkdir "$case_dir/locked"
    echo "kept" >"$case_dir/locked/mine.y4m"
    echo "kept" >"$case_dir/readonly.y4m"
    chmod 666 "$case_dir/locked/mine.y4m"
    chmod 555 "$case_dir/locked"
    chmod 444 "$case_dir/readonly.y4m"
    chmod -R a+rX "$case_dir"
    chmod 777 "$case_dir"
    listing_before=$(ls -A "$case_dir")
  fi
  if [ "$how" = as_root ]; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "SKIP: $name (only root can write over another user's file)"
      continue
    fi
    chown nobody:nogroup "$case_dir/$file"
  fi
  [ "$how" = kept_mode ] && chmod "${state#*%}" "$case_dir/$file"
  sum_before=$([ -e "$case_dir/$file" ] && md5sum <"$case_dir/$file")
  "run_$how" "${args[@]}"
  verify "$name" "$expected_status" "$line" "$file" "$state"
done

# Signals part-way through the long clip. It comes through a pipe that stays
# open after its 100th frame; once the tool has taken every frame and waits
# for more (frames 0 to 97 are then filtered: each waits for its two
# neighbours ahead), each signal is sent once the one before has been taken,
# and then the input ends.
case $(uname -m) in
  x86_64) read_call=0 ;;
  i?86) read_call=3 ;;
  aarch64) read_call=63 ;;
  *) read_call="" ;;
esac
waiting_for_input() {
  local stat call
  [ -e "$case_dir/fed" ] || return 1
  read -r stat <"/proc/$1/stat" 2>/dev/null || return 1
  read -r call _ <"/proc/$1/syscall" 2>/dev/null || return 1
  stat=${stat#*) }  # the state follows the program's name
  [ "${stat%% *}" = S ] && [ "$call" = "$read_call" ]
}
signal_taken() {  # signal_taken PID NUMBER: no longer pending (or the program has ended)
  local key value mask=""
  while read -r key value; do [ "$key" = ShdPnd: ] && mask=$value; done \
    2>/dev/null <"/proc/$1/status"
  [ -z "$mask" ] || [ $(((16#$mask >> ($2 - 1)) & 1)) -eq 0 ]
}
# How the tool ended, as its parent sees it: the name of the signal that
# killed it, or its exit status. Its process number is put in FILE.pid.
how_it_ended='
import signal, subprocess, sys
run = subprocess.Popen(sys.argv[2:])
with open(sys.argv[1] + ".pid", "w") as f:
    f.write(str(run.pid))
code = run.wait()
with open(sys.argv[1], "w") as f:
    f.write(signal.Signals(-code).name if code < 0 else str(code))
'
interrupt() {  # interrupt ENV_OPTIONS SIGNALS...
  local env_options=$1 sig pid parent
  shift
  mkfifo "$case_dir/feed"
  (cat "$dir/long.y4m" && : >"$case_dir/fed" && exec sleep 60) >"$case_dir/feed" &
  feeder=$!
  # As from a terminal: a shell starts a background job with SIGINT ignored.
  rm -f "$dir/ended" "$dir/ended.pid"
  # shellcheck disable=SC2086
  (cd "$case_dir" && exec /usr/bin/python3 -c "$how_it_ended" "$dir/ended" \
    env $env_options "$velmora" --quiet --threads 2 feed out.y4m) 2>"$case_dir/err" &
  parent=$!
  wait_until test -s "$dir/ended.pid"
  pid=$(<"$dir/ended.pid")
  if ! wait_until waiting_for_input $pid; then
    echo "(the tool was not seen waiting for input)" >>"$case_dir/err"
  fi
  for sig in "$@"; do
    kill -s "$sig" $pid
    wait_until signal_taken $pid "$(kill -l "$sig")"
  done
  kill "$feeder" 2>/dev/null
  wait $parent
  status=$(<"$dir/ended")
  wait "$feeder" 2>/dev/null
  feeder=""
  rm -f "$case_dir/feed" "$case_dir/fed"
}
held="the output ('out.y4m') holds the first 98 frames"
# name | how it ends (killed by the signal itself, as the shell must see it,
# or an exit status) | the line on standard error | output state | env
# options | signals
signal_cases=(
  "SIGINT part-way|SIGINT|interrupted by SIGINT: $held|prefix:98|--default-signal|INT"
  "SIGTERM part-way|SIGTERM|interrupted by SIGTERM: $held|prefix:98|--default-signal|TERM"
  "SIGHUP part-way|SIGHUP|interrupted by SIGHUP: $held|prefix:98|--default-signal|HUP"
  "SIGHUP under nohup is ignored|0||prefix:100|--default-signal --ignore-signal=HUP|HUP"
  "a second SIGINT|SIGINT|interrupted twice: stopped at once, without finishing the output|untouched|--default-signal|INT INT"
)
if [ -z "$read_call" ] || [ ! -r /proc/self/syscall ]; then
  cannot_run_case "signals (cannot see on this machine when the tool waits for input)"
else
  for row in "${signal_cases[@]}"; do
    IFS='|' read -r name expected_status line state env_options signals <<<"$row"
    fresh
    sum_before=$(md5sum <"$case_dir/out.y4m")
    # shellcheck disable=SC2086
    interrupt "$env_options" $signals
    verify "$name" "$expected_status" "$line" out.y4m "$state"
  done
fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
