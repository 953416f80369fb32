#!/bin/sh
# Packs the plug-in for the editor's users: velmora.auf, the Japanese manual
# velmora.txt (converted here from UTF-8 to the editor's code page, CP932)
# and LICENSE, both texts with Windows' CRLF line ends. The files go in in a
# fixed order, dated DATE at midnight UTC, with no extra attributes, so the
# same source gives the same bytes.
# Usage: make-zip.sh OUT.zip DATE MODULE MANUAL.txt LICENSE
set -eu
out=$1
date=$2
module=$3
manual=$4
license=$5

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$module" "$stage/velmora.auf"
iconv -f UTF-8 -t CP932 "$manual" >"$stage/manual.cp932"
sed 's/$/\r/' "$stage/manual.cp932" >"$stage/velmora.txt"
sed 's/$/\r/' "$license" >"$stage/LICENSE"
rm "$stage/manual.cp932"
chmod 644 "$stage/velmora.auf" "$stage/velmora.txt" "$stage/LICENSE"
TZ=UTC touch -d "$date 00:00:00" "$stage/velmora.auf" "$stage/velmora.txt" "$stage/LICENSE"

mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
rm -f "$out.part"
(cd "$stage" && TZ=UTC zip -q -X -D -9 "$out.part" velmora.auf velmora.txt LICENSE)
mv "$out.part" "$out"
