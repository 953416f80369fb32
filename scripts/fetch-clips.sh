#!/bin/sh
# Fetches real camera clips that Debian packages ship into DIR, without
# installing anything: each package is downloaded and unpacked in a scratch
# directory. python3-imageio gives cockatoo.mp4 and realshort.mp4 (the
# clips the tool denoises); opencv-doc gives vtest.avi (a street seen from
# above, people walking through) and tree.avi (a tree in the wind), which
# the scene-cut tests join with them. When packages are named, only their
# clips are fetched.
# Usage: fetch-clips.sh DIR [PACKAGE...]
set -eu
dest=${1:?usage: fetch-clips.sh DIR [PACKAGE...]}
shift
# package: the clips it ships
sources="python3-imageio:cockatoo.mp4,realshort.mp4 opencv-doc:vtest.avi,tree.avi"
if [ $# -gt 0 ]; then
  wanted=""
  for source in $sources; do
    for package in "$@"; do [ "${source%%:*}" = "$package" ] && wanted="$wanted $source"; done
  done
  sources=$wanted
fi

have_all() {
  for source in $sources; do
    for c in $(echo "${source#*:}" | tr , ' '); do [ -s "$dest/$c" ] || return 1; done
  done
}
have_all && exit 0

mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# apt drops root for downloads unless told otherwise; the scratch directory is root's.
download() {
  if [ "$(id -u)" -eq 0 ]; then
    apt-get download -qq -o APT::Sandbox::User=root "$1"
  else
    apt-get download -qq "$1"
  fi
}
for source in $sources; do
  package=${source%%:*}
  clips=$(echo "${source#*:}" | tr , ' ')
  missing=no
  for c in $clips; do [ -s "$dest/$c" ] || missing=yes; done
  [ $missing = yes ] || continue
  if ! download "$package" >/dev/null 2>&1; then
    # A fresh machine may not have the package lists yet.
    [ "$(id -u)" -eq 0 ] && apt-get update -qq >/dev/null 2>&1
    download "$package" >/dev/null ||
      { echo "fetch-clips.sh: cannot download $package" >&2; exit 1; }
  fi
  dpkg-deb -x "${package}"_*.deb unpacked
  for c in $clips; do
    found=$(find unpacked -name "$c" -type f | head -n 1)
    [ -n "$found" ] || { echo "fetch-clips.sh: $c is not in $package" >&2; exit 1; }
    cp "$found" "$dest/$c.part" || exit 1
    mv "$dest/$c.part" "$dest/$c" || exit 1
  done
  rm -rf unpacked "${package}"_*.deb
done
