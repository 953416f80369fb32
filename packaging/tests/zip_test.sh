#!/bin/bash
# The zip for the editor's users: exactly velmora.auf, velmora.txt and
# LICENSE; the module byte-identical to the build's; both texts with CRLF
# line ends only, LICENSE the project's; the manual in CP932, naming every
# control label as the plug-in's filter record does; and the same bytes from
# a second build made at another time, in another time zone, with another
# umask.
# Usage: zip_test.sh ZIP FILTER_LABELS MAKE_ZIP DATE MODULE MANUAL LICENSE
set -u
zip=$1
filter_labels=$2
make_zip=$3
shift 3
module=$2
. "$(dirname "$0")/../../tests/cannot_run.sh"
[ -f "$zip" ] || cannot_run "no $zip: build the dist target first"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

names=$(unzip -Z1 "$zip" | tr '\n' ' ')
[ "$names" = "velmora.auf velmora.txt LICENSE " ] || fail "the zip holds: $names"
unzip -q "$zip" -d "$dir/unpacked" || fail "the zip does not unpack"
cmp -s "$dir/unpacked/velmora.auf" "$module" || fail "velmora.auf differs from $module"

# Both texts are read in Notepad: CRLF line ends only, the last line's too.
for text in velmora.txt LICENSE; do
  file=$dir/unpacked/$text
  lf=$(tr -cd '\n' <"$file" | wc -c)
  cr=$(tr -cd '\r' <"$file" | wc -c)
  crlf=$(grep -c $'\r$' "$file")
  [ "$lf" -gt 0 ] && [ "$lf" -eq "$crlf" ] && [ "$cr" -eq "$crlf" ] ||
    fail "$text: $lf LF, $cr CR, $crlf CRLF: not CRLF line ends only"
  [ "$(tail -c 2 "$file" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$text does not end with CRLF"
done
tr -d '\r' <"$dir/unpacked/LICENSE" | cmp -s - "$4" || fail "LICENSE is not $4 with CRLF line ends"

manual=$dir/unpacked/velmora.txt
lf=$(tr -cd '\n' <"$manual" | wc -c)
iconv -f CP932 -t UTF-8 "$manual" >"$dir/manual.utf8" || fail "velmora.txt is not CP932"

"$filter_labels" >"$dir/labels.cp932" || fail "$filter_labels failed"
iconv -f CP932 -t UTF-8 "$dir/labels.cp932" >"$dir/labels" || fail "the labels are not CP932"
[ "$(wc -l <"$dir/labels")" -eq 10 ] || fail "expected 6 slider and 4 check box labels"
while IFS= read -r label; do
  grep -qF -- "$label" "$dir/manual.utf8" || fail "velmora.txt does not name the control $label"
done <"$dir/labels"

# A second build of the same inputs at another time: copies with fresh file
# times, Tokyo's time zone, a tight umask.
mkdir "$dir/again"
for f in "${@:2}"; do cp "$f" "$dir/again/"; done
touch "$dir/again/"*
(umask 077 && TZ=Asia/Tokyo "$make_zip" "$dir/again.zip" "$1" \
  "$dir/again/$(basename "$2")" "$dir/again/$(basename "$3")" "$dir/again/$(basename "$4")") ||
  fail "make-zip.sh failed"
cmp -s "$zip" "$dir/again.zip" || fail "a second build gives other bytes"

[ $failed -eq 0 ] && echo "zip ok: $names, $lf CRLF lines, every label named, same bytes twice"
exit $failed
