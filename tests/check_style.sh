#!/bin/bash
# The house style, checked: every C++ file as .clang-format lays it out
# (hand-laid tables of cases sit between "clang-format off" and "on"), and
# the prose of the Markdown documents within the same 100 columns (a table
# row or a code block may run longer: Markdown cannot break them).
# Usage: check_style.sh REPOSITORY [CLANG_FORMAT]
set -u
root=$1
clang_format=${2:-clang-format}
cd "$root" || exit 1
command -v "$clang_format" >/dev/null || { echo "$clang_format is not installed"; exit 77; }
failed=0

mapfile -t sources < <(find nr cli host tests fuzz bench packaging \( -name '*.cpp' -o -name '*.h' \) | sort)
[ ${#sources[@]} -gt 50 ] || { echo "FAIL: only ${#sources[@]} C++ files found"; exit 1; }
"$clang_format" --dry-run --Werror "${sources[@]}" || failed=1

limit=$(sed -nE 's/^ColumnLimit: ([0-9]+)$/\1/p' .clang-format)
[ -n "$limit" ] || { echo "FAIL: .clang-format states no ColumnLimit"; exit 1; }
export LC_ALL=C.UTF-8  # lengths in characters, not bytes
for doc in README.md docs/*.md; do
  fenced=0
  n=0
  while IFS= read -r line; do
    n=$((n + 1))
    if [[ $line == '```'* ]]; then
      fenced=$((1 - fenced))
      continue
    fi
    [[ $fenced -eq 1 || $line == '|'* || $line == '    '* ]] && continue
    if [ ${#line} -gt "$limit" ]; then
      echo "FAIL: $doc:$n is ${#line} columns, over $limit"
      failed=1
    fi
  done <"$doc"
done

[ $failed -eq 0 ] && echo "style ok: ${#sources[@]} C++ files, the Markdown prose within $limit columns"
exit $failed
