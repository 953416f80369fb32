#!/bin/bash
# Holds every C++ file of the repository to the table "Folders, and what each
# may include" of docs/architecture.md: each file's row is the longest folder
# of the table it lies in, and its includes must be of what the row's last
# cell names in backquotes (folders such as `nr/`, files such as
# `velmora_version.h`); intrinsics headers only where it names
# `<immintrin.h>`; FFmpeg's headers (<libav…>, <libsw…>) only in the av_
# files of a folder whose cell names `<libav…>`; a cell "anything" is not
# checked, a cell "—" allows no C++ file. A header that includes intrinsics
# is included only from x86/ folders, one that includes FFmpeg's headers only
# from av_ files (so that nothing else sees them, even through another).
# Usage: check_includes.sh REPOSITORY
set -u
root=$1
doc=$root/docs/architecture.md
failed=0
fail() { echo "FAIL: $*"; failed=1; }

declare -A rule
folders=()
while IFS= read -r line; do
  folder=$(sed -E 's/^\| `([a-z0-9_/]+\/)` \|.*/\1/' <<<"$line")
  rule[$folder]=$(sed -E 's/.*\| ([^|]*) \|$/\1/' <<<"$line")
  folders+=("$folder")
done < <(sed -n '/^## Folders, and what each may include/,/^## /p' "$doc" | grep -E '^\| `[a-z0-9_/]+/` \|')
[ ${#folders[@]} -ge 5 ] || { echo "FAIL: no folder table in $doc"; exit 1; }

# The row of a file: the longest folder of the table it lies in.
row_of() {
  local best="" f
  for f in "${folders[@]}"; do
    [[ $1 == "$f"* && ${#f} -gt ${#best} ]] && best=$f
  done
  echo "$best"
}

cd "$root" || exit 1
checked=0
intrinsic_headers=()
libav_headers=()
while IFS= read -r file; do
  folder=$(row_of "$file")
  if [ -z "$folder" ]; then
    fail "$file: in no folder of the table"
    continue
  fi
  cell=${rule[$folder]}
  [ "$cell" = anything ] && continue
  [ "$cell" = "—" ] && { fail "$file: $folder holds no C++ file by the table"; continue; }
  checked=$((checked + 1))
  allowed=$(grep -oE '`[^`]+`' <<<"$cell" | tr -d '`')
  while IFS= read -r included; do
    case $included in
      \<*intrin.h\>)
        grep -qx '<immintrin.h>' <<<"$allowed" ||
          fail "$file includes $included: $folder may not include intrinsics"
        [[ $file == *.h ]] && intrinsic_headers+=("$file") ;;
      \<libav*|\<libsw*)
        grep -qx '<libav…>' <<<"$allowed" && [[ $(basename "$file") == av_* ]] ||
          fail "$file includes $included: FFmpeg's headers belong in the av_ files of folders that name them"
        [[ $file == *.h ]] && libav_headers+=("$file") ;;
      \<*) ;;
      \"*/*\")
        path=${included//\"/}
        ok=0
        while IFS= read -r entry; do
          [[ $entry == */ && $path == "$entry"* ]] && ok=1
          [[ $path == "$entry" ]] && ok=1
        done <<<"$allowed"
        [ $ok = 1 ] || fail "$file includes $included: $folder may not include it" ;;
      \"*\")
        grep -qx -- "${included//\"/}" <<<"$allowed" ||
          fail "$file includes $included: $folder names no such file" ;;
    esac
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+([<"][^>"]+[>"]).*/\1/p' "$file")
done < <(find "${folders[@]}" -name '*.cpp' -o -name '*.h' 2>/dev/null | sort -u)

for header in "${intrinsic_headers[@]}"; do
  while IFS= read -r includer; do
    [[ $includer == */x86/* ]] || fail "$includer includes $header, which includes intrinsics"
  done < <(find "${folders[@]}" \( -name '*.cpp' -o -name '*.h' \) -exec grep -l -F "#include \"$header\"" {} + 2>/dev/null | sort -u)
done

for header in $(printf '%s\n' "${libav_headers[@]}" | sort -u); do
  while IFS= read -r includer; do
    [[ $(basename "$includer") == av_* ]] ||
      fail "$includer includes $header, which includes FFmpeg's headers"
  done < <(find "${folders[@]}" \( -name '*.cpp' -o -name '*.h' \) -exec grep -l -F "#include \"$header\"" {} + 2>/dev/null | sort -u)
done

[ $checked -gt 0 ] || fail "no file was checked"
[ $failed -eq 0 ] && echo "includes ok: $checked files against ${#folders[@]} folders' rules"
exit $failed
