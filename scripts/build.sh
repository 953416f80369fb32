#!/bin/sh
# The main job: installs what is missing, then builds the plug-in
# velmora.auf (32-bit Windows) and the native parts.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh build

cmake --preset win32 >/dev/null
cmake --build --preset win32
cmake --preset native >/dev/null
cmake --build --preset native

echo
echo "The plug-in: $(pwd)/build/win32/velmora.auf"
