#!/bin/bash
# The manual page: groff reads it without a warning, man renders it, and it
# describes every option the tool's --help names.
# Usage: man_test.sh MANPAGE VELMORA
set -u
page=$1
velmora=$2
. "$(dirname "$0")/help_options.sh"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff: $warnings"
rendered=$(MANWIDTH=80 man -l "$page" 2>&1) || fail "man -l fails: $rendered"
grep -q 'EXIT STATUS' <<<"$rendered" || fail "man -l renders no EXIT STATUS section"

# Each option as a term of the page (hyphens written \- in roff).
options=$(help_options "$velmora")
[ -n "$options" ] || fail "$velmora --help names no option"
terms=$(grep -E '^\.(B|BI|BR) ' "$page" | sed 's/\\-/-/g')
for option in $options; do
  grep -qE -- "^\.(B|BI|BR) $option( |\$)" <<<"$terms" ||
    fail "the manual page does not describe $option"
done

[ $failed -eq 0 ] && echo "manual page ok: no groff warning, $(wc -w <<<"$options") options described"
exit $failed
