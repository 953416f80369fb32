#!/bin/sh
# Every test: installs what is missing, builds the plug-in (32-bit Windows),
# the same module and a test host for 64-bit Windows, the native build, the
# sanitizer build, the 32-bit Linux build, the fuzzers and the core, adapter,
# tool and their tests under ThreadSanitizer, then runs the tests of the last
# five. The native tests include the checks of the plug-in file, the editing
# session under Wine (64-bit module) and under qemu-i386 (32-bit build), each
# compared byte for byte with the native one; the 32-bit tests run under
# qemu-i386, among them the plug-in file itself, loaded by the project's own
# loader (tests/pe_loader/). The native and sanitizer tests include the
# velmora tool in ffmpeg pipelines on real camera clips, fetched first; the
# native ones also check the two files users install, built into dist/.
# Last, each fuzzer replays the inputs that once made it fail and runs for a
# fixed number of inputs mutated from its corpus; the 32-bit tests replay the
# random sessions against the module that once failed and play a fixed run of
# new ones (fuzz/run_module_fuzzer.sh).
set -eu
cd "$(dirname "$0")/.."
# Every test must run: one that cannot (a tool, a build or a clip missing)
# fails with its reason instead of counting as skipped (tests/cannot_run.sh).
export VELMORA_REQUIRE_ALL=1
scripts/install-deps.sh build test
scripts/fetch-clips.sh build/clips
# And every clip the scene-cut tests join, now: their parts run side by side
# and would otherwise each fetch the same packages at once.
scripts/fetch-clips.sh build/clips $(scripts/cut-set.py packages)

for preset in win32 win64 native sanitize m32 fuzz tsan; do
  cmake --preset $preset >/dev/null
  cmake --build --preset $preset -j"$(nproc)"
done
cmake --build --preset native --target dist
# The suites run side by side, a few at a time: each one's last minutes are
# a few long tests that leave most cores idle. Each writes its own log,
# shown whole once its group is done.
status=0
side_by_side() {
  for preset in "$@"; do
    ctest --preset "$preset" >"build/tests-$preset.log" 2>&1 &
    eval "pid_$preset=\$!"
  done
  for preset in "$@"; do
    eval "wait \$pid_$preset" || status=1
    echo "== tests: $preset"
    cat "build/tests-$preset.log"
  done
}
side_by_side native sanitize
side_by_side m32 fuzz tsan
exit $status
