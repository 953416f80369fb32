#!/bin/sh
# Plays the editing session against another build of the plug-in and
# compares its record (calls.log, frames.bin) byte for byte with the one the
# Linux build left in REFERENCE_DIR.
#
#   compare_session.sh wine REFERENCE_DIR WORK_DIR PLAY_HOST_EXE MODULE
#       the 64-bit Windows test host loads the module under wine64, in a
#       fresh Wine prefix made in WORK_DIR
#   compare_session.sh qemu REFERENCE_DIR WORK_DIR PLAY_HOST
#       the 32-bit Linux test host runs under qemu-i386
#   compare_session.sh loader REFERENCE_DIR WORK_DIR PE_LOADER MODULE CPU [OPTIONS...]
#       the real 32-bit module, loaded by the project's own loader, runs
#       under qemu-i386 with the processor model CPU and the loader's OPTIONS
#
# When the emulator or the other build is missing the test cannot run
# (tests/cannot_run.sh: skipped, or under VELMORA_REQUIRE_ALL=1 failed).
set -u
mode=$1 reference=$2 work=$3
failed=""
. "$(dirname "$0")/../cannot_run.sh"
skip() { cannot_run "$@"; }
fail() { echo "FAIL: $*"; exit 1; }

[ -f "$reference/calls.log" ] || fail "no session record of this build in $reference"
rm -rf "$work" && mkdir -p "$work/session" || fail "cannot make $work"

case "$mode" in
  wine)
    exe=$4 module=$5
    wine=$(command -v wine64 || true)
    [ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
    [ -n "$wine" ] || skip "wine64 is not installed (apt-get install wine64)"
    [ -f "$exe" ] && [ -f "$module" ] || skip "no win64 build at $(dirname "$module")" \
      "(cmake --preset win64 && cmake --build --preset win64)"
    # The module and the test host side by side, as in the editor's folder.
    cp "$exe" "$work/play_host.exe" && cp "$module" "$work/velmora.auf" || fail "cannot copy"
    export WINEPREFIX="$work/prefix" WINELOADER="$wine" WINEDEBUG=-all
    # No display, and no offer to install Mono or Gecko into the new prefix.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY WAYLAND_DISPLAY
    wineserver="$(dirname "$wine")/wineserver"
    cd "$work" || fail "cannot enter $work"
    # Make the prefix first, so that its chatter stays out of the test's output.
    timeout 120 "$wine" wineboot --init >wineboot.log 2>&1
    timeout 240 "$wine" play_host.exe velmora.auf session
    status=$?
    # Stop this prefix's server now rather than when it times out by itself.
    [ -x "$wineserver" ] && "$wineserver" -k 2>/dev/null
    [ -x "$wineserver" ] && "$wineserver" -w 2>/dev/null
    [ $status -eq 0 ] ||
      failed="the Windows test host failed under Wine (exit $status; Wine's start: $work/wineboot.log)"
    ;;
  qemu)
    player=$4
    command -v qemu-i386 >/dev/null || skip "qemu-i386 is not installed (apt-get install qemu-user)"
    [ -f "$player" ] ||
      skip "no m32 build at $player (cmake --preset m32 && cmake --build --preset m32)"
    timeout 240 qemu-i386 "$player" "$work/session" ||
      failed="the 32-bit test host failed under qemu-i386 (exit $?)"
    ;;
  loader)
    loader=$4 module=$5 cpu=$6
    shift 6
    command -v qemu-i386 >/dev/null || skip "qemu-i386 is not installed (apt-get install qemu-user)"
    [ -f "$module" ] ||
      skip "no plug-in at $module (cmake --preset win32 && cmake --build --preset win32)"
    timeout 240 qemu-i386 -cpu "$cpu" "$loader" "$@" "$module" session "$work/session" ||
      failed="the module failed under the loader (exit $?)"
    ;;
  *) fail "unknown mode $mode" ;;
esac

cd "$work" || fail "cannot enter $work"
same=yes
# A failed run's calls still show how far it agreed with the Linux build.
touch session/calls.log session/frames.bin
if ! cmp -s "$reference/calls.log" session/calls.log; then
  first=$(diff "$reference/calls.log" session/calls.log | sed -n '1s/^\([0-9]*\).*/\1/p')
  first=$(( first > 2 ? first - 2 : 1 ))
  echo "The calls differ from the Linux build's. Linux, from line $first:"
  sed -n "$first,$((first + 9))p" "$reference/calls.log"
  echo "$mode, from line $first:"
  sed -n "$first,$((first + 9))p" session/calls.log
  same=no
fi
if ! cmp "$reference/frames.bin" session/frames.bin; then
  echo "The pictures differ from the Linux build's."
  same=no
fi
[ -z "$failed" ] || fail "$failed"
[ $same = yes ] || fail "the $mode run does not match the Linux build"
echo "$mode: $(wc -l < session/calls.log) calls and $(wc -c < session/frames.bin) bytes" \
     "of pictures, identical to the Linux build's"
