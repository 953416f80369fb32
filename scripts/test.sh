#!/bin/sh
# Every test: installs what is missing, builds the plug-in, the native build,
# the sanitizer build and the fuzzers, then runs the tests of each (including
# the checks of the plug-in file itself, and a bounded run of every fuzzer
# after replaying the inputs that once made it fail).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh build test

cmake --preset win32 >/dev/null
cmake --build --preset win32
for preset in native sanitize fuzz; do
  cmake --preset $preset >/dev/null
  cmake --build --preset $preset
done
status=0
for preset in native sanitize fuzz; do
  echo "== tests: $preset"
  ctest --preset $preset || status=1
done
exit $status
