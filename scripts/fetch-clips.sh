#!/bin/sh
# Fetches the real camera clips that Debian's python3-imageio package ships
# (cockatoo.mp4, realshort.mp4) into DIR, without installing anything: the
# package is downloaded and unpacked in a scratch directory.
# Usage: fetch-clips.sh DIR
set -eu
dest=${1:?usage: fetch-clips.sh DIR}
clips="cockatoo.mp4 realshort.mp4"

have_all() {
  for c in $clips; do [ -s "$dest/$c" ] || return 1; done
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
    apt-get download -qq -o APT::Sandbox::User=root python3-imageio
  else
    apt-get download -qq python3-imageio
  fi
}
if ! download >/dev/null 2>&1; then
  # A fresh machine may not have the package lists yet.
  [ "$(id -u)" -eq 0 ] && apt-get update -qq >/dev/null 2>&1
  download >/dev/null || { echo "fetch-clips.sh: cannot download python3-imageio" >&2; exit 1; }
fi
dpkg-deb -x python3-imageio_*.deb unpacked
for c in $clips; do
  found=$(find unpacked -name "$c" -type f | head -n 1)
  [ -n "$found" ] || { echo "fetch-clips.sh: $c is not in python3-imageio" >&2; exit 1; }
  cp "$found" "$dest/$c.part" || exit 1
  mv "$dest/$c.part" "$dest/$c" || exit 1
done
