#!/bin/sh
# The main job: installs what is missing, builds the plug-in velmora.auf
# (32-bit Windows) and the native parts, leaves in dist/ the two files users
# install (the zip of the plug-in, the Debian package of the tool), installs
# the tool, and denoises the real camera clips of Debian's python3-imageio
# package into out/.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh build

cmake --preset win32 >/dev/null
cmake --build --preset win32 -j4
cmake --preset native >/dev/null
cmake --build --preset native -j4
rm -rf dist
cmake --build --preset native --target dist
deb=$(ls dist/velmora_*.deb)
zip=$(ls dist/velmora-*-win32.zip)

# The tool: root installs the package, anyone else the build into ~/.local.
if [ "$(id -u)" -eq 0 ]; then
  # Earlier main jobs installed the tool to /usr/local, where it would come
  # first on the PATH.
  if grep -qx /usr/local/bin/velmora build/native/install_manifest.txt 2>/dev/null; then
    rm -f /usr/local/bin/velmora
  fi
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q \
    --reinstall --no-install-recommends "./$deb"
  velmora=/usr/bin/velmora
else
  cmake --install build/native --prefix "$HOME/.local"
  velmora=$HOME/.local/bin/velmora
fi

scripts/denoise-clips.sh "$velmora" build/clips out

echo
echo "The plug-in: $(pwd)/$zip"
echo "The tool:    $(pwd)/$deb"
echo "Installed:   $velmora"
echo "Denoised:    $(pwd)/out/"
