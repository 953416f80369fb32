#!/bin/bash
# The bash completion, in a real bash with bash-completion and the file
# sourced: --neigh completes to --neighbours, every option --help names is
# offered, and the spatial windows are offered after --spatial.
# Usage: completion_test.sh COMPLETION VELMORA
set -u
completion=$1
velmora=$2
. "$(dirname "$0")/help_options.sh"
framework=/usr/share/bash-completion/bash_completion
. "$(dirname "$0")/../../tests/cannot_run.sh"
[ -f "$framework" ] || cannot_run "bash-completion is not installed"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# complete WORDS...: what bash offers for the last word of "velmora WORDS...".
complete() {
  bash --norc --noprofile -c '
    . "$1" && . "$2" || exit 1
    shift 2
    COMP_WORDS=(velmora "$@")
    COMP_CWORD=$#
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    _velmora velmora "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' bash "$framework" "$completion" "$@"
}

[ "$(complete --neigh)" = "--neighbours" ] || fail "--neigh completes to '$(complete --neigh)'"
[ "$(complete --spatial '' | tr '\n' ' ')" = "none vertical 3x3 5x5 " ] ||
  fail "--spatial offers '$(complete --spatial '')'"
[ -z "$(complete --threads '')" ] || fail "--threads offers '$(complete --threads '')', not nothing"
offered=$(complete --)
for option in $(help_options "$velmora"); do
  grep -qx -- "$option" <<<"$offered" || fail "completion does not offer $option"
done

[ $failed -eq 0 ] && echo "completion ok: --neigh, --spatial values, $(wc -l <<<"$offered") options"
exit $failed
