#!/bin/bash
# The Debian package of the tool: lintian finds no error and no warning; it
# holds the program, the manual page, the completion, the copyright and the
# changelog (whose newest entry is the package's version); and, as root, it
# installs with apt-get, runs, shows its manual, and purges leaving nothing.
# Usage: deb_test.sh DEB VERSION_TEXT MANPAGE COMPLETION
set -u
deb=$1
version_text=$2
page=$3
completion=$4
. "$(dirname "$0")/../../tests/cannot_run.sh"
[ -f "$deb" ] || cannot_run "no $deb: build the dist target first"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Lintian (told that running as root is meant) works beside the rest.
lintian --allow-root --fail-on error,warning "$deb" >"$dir/lintian.log" 2>&1 &
lintian_pid=$!

dpkg-deb -x "$deb" "$dir/root" || fail "dpkg-deb cannot unpack $deb"
files=$(cd "$dir/root" && find . -type f | sort | tr '\n' ' ')
expected="./usr/bin/velmora ./usr/share/bash-completion/completions/velmora \
./usr/share/doc/velmora/changelog.gz ./usr/share/doc/velmora/copyright \
./usr/share/man/man1/velmora.1.gz "
[ "$files" = "$expected" ] || fail "the package holds: $files"
zcat "$dir/root/usr/share/man/man1/velmora.1.gz" | cmp -s - "$page" || fail "another manual page"
cmp -s "$dir/root/usr/share/bash-completion/completions/velmora" "$completion" ||
  fail "another completion"
version=$(dpkg-deb -f "$deb" Version)
zcat "$dir/root/usr/share/doc/velmora/changelog.gz" >"$dir/changelog"
[ "$(dpkg-parsechangelog -l "$dir/changelog" -S Version)" = "$version" ] ||
  fail "the changelog's newest entry is not $version"
[ -n "$(dpkg-deb -f "$deb" Depends)" ] || fail "no Depends: shlibdeps found nothing"

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: installing and purging the package skipped"
else
  # A velmora package already there (the main job installs it) is put back
  # from this package afterwards.
  was_installed=0
  dpkg-query -W -f='${Status}' velmora 2>/dev/null | grep -q 'install ok installed' && was_installed=1
  apt=(apt-get -o DPkg::Lock::Timeout=600 -y -q)
  install() { DEBIAN_FRONTEND=noninteractive "${apt[@]}" install --no-install-recommends "$(realpath "$deb")" >"$dir/apt.log" 2>&1; }
  if install; then
    [ "$(/usr/bin/velmora --version)" = "velmora $version_text" ] ||
      fail "installed velmora --version says '$(/usr/bin/velmora --version)'"
    LC_ALL=C.UTF-8 man -l /usr/share/man/man1/velmora.1.gz 2>&1 | grep -q "velmora $version_text" ||
      fail "man -l does not render the installed page with its version"
    "${apt[@]}" purge velmora >"$dir/apt.log" 2>&1 || fail "apt-get purge: $(cat "$dir/apt.log")"
    dpkg-query -W -f='${Status}' velmora 2>/dev/null | grep -q 'install ok installed' &&
      fail "velmora is still installed after purge"
    for f in $files; do [ -e "${f#.}" ] && fail "${f#.} is left after purge"; done
    if [ $was_installed -eq 1 ]; then
      install || fail "could not put velmora back"
      echo "velmora was installed before: installed again from $deb"
    fi
  else
    fail "apt-get install: $(cat "$dir/apt.log")"
  fi
fi

wait $lintian_pid || fail "lintian: $(cat "$dir/lintian.log")"
grep -E '^(E|W):' "$dir/lintian.log" && fail "lintian reports errors or warnings"

[ $failed -eq 0 ] && echo "package ok: lintian clean, $version, contents and changelog right"
exit $failed
