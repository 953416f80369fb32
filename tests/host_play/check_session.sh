#!/bin/sh
# Compares the session record this build left (calls.log, frames.bin) with
# the expected one kept beside the test host (expected/calls.log and the
# checksum of the pictures, expected/frames.sha256), so that a wrong rule
# fails even when no other build is there to compare with. On a mismatch it
# shows the calls that differ.
#
#   check_session.sh SESSION_DIR EXPECTED_DIR
#
# When the session is meant to change, take the new record as the expected
# one: copy SESSION_DIR/calls.log to EXPECTED_DIR and run sha256sum frames.bin
# in SESSION_DIR into EXPECTED_DIR/frames.sha256; the diff of the commit
# shows what changed.
set -u
session=$1 expected=$2
status=0
[ -f "$session/calls.log" ] && [ -f "$session/frames.bin" ] ||
  { echo "FAIL: no session record in $session"; exit 1; }
if ! cmp -s "$expected/calls.log" "$session/calls.log"; then
  echo "FAIL: the calls differ from the expected record (- expected, + this build):"
  diff -u "$expected/calls.log" "$session/calls.log" | sed -n '3,60p'
  status=1
fi
if ! (cd "$session" && sha256sum --quiet -c "$expected/frames.sha256" >/dev/null 2>&1); then
  echo "FAIL: the pictures differ from the expected record" \
       "($(cd "$session" && sha256sum frames.bin | cut -d' ' -f1), expected" \
       "$(cut -d' ' -f1 "$expected/frames.sha256"))"
  status=1
fi
[ $status -eq 0 ] && echo "$(wc -l <"$session/calls.log") calls and the pictures as expected"
exit $status
