#!/bin/sh
# Every test: installs what is missing, builds the plug-in, the native build
# and the sanitizer build, then runs the tests of both (including the checks
# of the plug-in file itself, and the tool on real camera clips).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh build test
scripts/fetch-clips.sh build/clips

cmake --preset win32 >/dev/null
cmake --build --preset win32
for preset in native sanitize; do
  cmake --preset $preset >/dev/null
  cmake --build --preset $preset
done
status=0
for preset in native sanitize; do
  echo "== tests: $preset"
  ctest --preset $preset || status=1
done
exit $status
