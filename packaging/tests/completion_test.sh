#!/bin/bash
# The bash completion, in a real bash with bash-completion and the file
# sourced: a table of what is typed and what must be offered, and every
# option --help names offered after --.
# Usage: completion_test.sh COMPLETION VELMORA OPTION_TABLE
set -u
completion=$1
velmora=$2
option_table=$3
. "$(dirname "$0")/help_options.sh"
framework=/usr/share/bash-completion/bash_completion
. "$(dirname "$0")/../../tests/cannot_run.sh"
[ -f "$framework" ] || cannot_run "bash-completion is not installed"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# A folder with a file of each kind completion tells apart.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/clip.y4m" "$scratch/cuts.txt" "$scratch/still.png"

# complete WORDS...: what bash offers for the last word of "velmora WORDS...",
# one a line, in the scratch folder.
complete() {
  (cd "$scratch" && bash --norc --noprofile -c '
    . "$1" && . "$2" || exit 1
    shift 2
    COMP_WORDS=(velmora "$@")
    COMP_CWORD=$#
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    _velmora velmora "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' bash "$framework" "$completion" "$@")
}

values() { "$option_table" values "$1" || fail "the option table names no values for $1"; }

# Each row: its name; how what is offered must compare (is: exactly these,
# in this order; has: at least these; none: nothing); the words expected;
# then the words typed (the last is the one completed).
row() {
  local name=$1 how=$2 expected=$3
  shift 3
  local offered
  offered=$(complete "$@" | tr '\n' ' ')
  offered=${offered% }
  case $how in
    is) [ "$offered" = "$expected" ] ;;
    none) [ -z "$offered" ] ;;
    has) local word missing=0
      for word in $expected; do
        grep -qw -- "$word" <<<"$offered" || missing=1
      done
      [ $missing -eq 0 ] ;;
  esac || fail "$name: 'velmora $*' offers '$offered', expected ($how) '$expected'"
}

row option_prefix is "--neighbours" --neigh
row spatial_windows is "$(values --spatial)" --spatial ''
row preset_names has "$(values --preset) strong" --preset ''
row threads_number none "" --threads ''
row write_cuts_files has "clip.y4m cuts.txt still.png" --write-cuts ''
row keyframes_files has "clip.y4m cuts.txt still.png" --keyframes ''
row preview_frame none "" --preview ''
row preview_image is "still.png" --preview 3 ''
row input_streams is "clip.y4m" --quiet ''

offered=$(complete --)
for option in $(help_options "$velmora"); do
  grep -qx -- "$option" <<<"$offered" || fail "every_help_option: completion does not offer $option"
done

[ $failed -eq 0 ] && echo "completion ok: the rows, $(wc -l <<<"$offered") options"
exit $failed
