#!/bin/sh
# The main job: installs what is missing, builds the plug-in velmora.auf
# (32-bit Windows) and the native parts, installs the velmora tool, and
# denoises the real camera clips of Debian's python3-imageio package into out/.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh build

cmake --preset win32 >/dev/null
cmake --build --preset win32 -j4
cmake --preset native >/dev/null
cmake --build --preset native -j4

# The tool goes to /usr/local for root, to ~/.local otherwise.
if [ "$(id -u)" -eq 0 ]; then prefix=/usr/local; else prefix=$HOME/.local; fi
cmake --install build/native --prefix "$prefix"

scripts/denoise-clips.sh "$prefix/bin/velmora" build/clips out

echo
echo "The plug-in: $(pwd)/build/win32/velmora.auf"
echo "The tool:    $prefix/bin/velmora"
echo "Denoised:    $(pwd)/out/"
