#!/bin/sh
# Checks the cross-built plug-in file: a 32-bit PE DLL for i386 that exports
# exactly GetFilterTable, imports only system DLLs, has no section both
# writable and executable, and carries its labels as Shift_JIS bytes.
module=$1
. "$(dirname "$0")/cannot_run.sh"
[ -f "$module" ] || cannot_run "no module at $module (build the win32 preset first)"
objdump=i686-w64-mingw32-objdump
command -v $objdump >/dev/null || { echo "$objdump is missing"; exit 1; }
fail() { echo "FAIL: $*"; exit 1; }

headers=$($objdump -p "$module") || fail "$module is not a 32-bit Windows (pei-i386) image"
echo "$headers" | grep -q '^Magic[[:space:]]*010b' || fail "not a PE32 image"
$objdump -f "$module" | grep -q 'file format pei-i386' || fail "not an i386 image"
# The image's characteristics must carry the DLL bit (0x2000).
characteristics=$(echo "$headers" | sed -n 's/^Characteristics[[:space:]]*0x\([0-9a-fA-F]*\)$/\1/p')
[ -n "$characteristics" ] && [ $((0x$characteristics & 0x2000)) -ne 0 ] || fail "not a DLL"

exports=$(echo "$headers" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed '1d;/^$/d' |
          sed 's/.*\] //')
[ "$exports" = "GetFilterTable" ] || fail "exports are '$exports', not exactly GetFilterTable"

dlls=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for dll in $dlls; do
  case "$dll" in
    kernel32.dll|msvcrt.dll|user32.dll|api-ms-win-crt-*.dll|api-ms-win-core-*.dll|ucrtbase.dll) ;;
    *) fail "imports $dll, which users do not have" ;;
  esac
done

# Section flags: a section both writable and executable would be a hazard.
$objdump -h "$module" | awk '/^ *[0-9]+ /{name=$2; getline; if ($0 ~ /CODE/ && $0 !~ /READONLY/) print name}' |
  grep . && fail "a section is both writable and executable"

# "ﾌﾚｰﾑ" is CC DA B0 D1 in code page 932; "しきい値" is 82 B5 82 AB 82 A2 92 6C.
LC_ALL=C grep -q "$(printf '\314\332\260\321')" "$module" || fail "label ﾌﾚｰﾑ is not in Shift_JIS"
LC_ALL=C grep -q "$(printf '\202\265\202\253\202\242\222\154')" "$module" || fail "label しきい値 is not in Shift_JIS"

echo "module ok: PE32 i386 DLL, exports GetFilterTable, imports: $(echo $dlls)"
