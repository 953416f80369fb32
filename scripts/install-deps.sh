#!/bin/sh
# Installs, from Debian's archive, whichever of the named package groups'
# packages are missing. Usage: install-deps.sh build|test|bench ...
set -eu

packages=""
for group in "$@"; do
  case "$group" in
    # The zip and the Debian package (CPack finds the package's dependencies
    # with dpkg-shlibdeps, which needs file); FFmpeg's libraries, with their
    # API documentation and examples, for the tool's video files.
    build) packages="$packages cmake ninja-build g++ libgtest-dev libgmock-dev
                     g++-mingw-w64-i686 binutils-mingw-w64-i686 libpng-dev ffmpeg
                     libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
                     ffmpeg-doc pkg-config zip dpkg-dev file" ;;
    # The module for 64-bit Windows run under Wine, and the 32-bit Linux
    # build (with GoogleTest from source) run under qemu-i386; ffmpeg for
    # the command-line tool's pipelines; python3 with numpy to build the
    # scene-cut clips (and its pty module, which gives the tool's progress
    # line a terminal), GNU parallel for the chunked run; clang and its
    # runtime for the fuzzers; Debian's package checker, groff, man,
    # bash-completion and unzip for the checks of the files users install;
    # clang-format for the house style.
    test)  packages="$packages cmake ninja-build g++ libgtest-dev libgmock-dev
                     g++-mingw-w64-i686 binutils-mingw-w64-i686
                     g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64
                     g++-multilib googletest qemu-user libpng-dev ffmpeg
                     libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev pkg-config
                     python3 python3-numpy parallel clang libclang-rt-14-dev
                     lintian groff-base man-db bash-completion unzip clang-format" ;;
    # The benchmarks (not part of the tests): Google Benchmark, ffmpeg for
    # bench/compare.sh and bench/quality.sh, and python3 with matplotlib for
    # the quality benchmark's chart.
    bench) packages="$packages cmake ninja-build g++ libbenchmark-dev libpng-dev ffmpeg
                     libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev pkg-config
                     python3-matplotlib" ;;
    *) echo "install-deps.sh: unknown group $group" >&2; exit 2 ;;
  esac
done

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh: run as root (or install these packages):$missing" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing
