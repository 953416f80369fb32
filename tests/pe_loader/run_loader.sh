#!/bin/sh
# Runs the loader under qemu-i386, or reports the test skipped (77) when the
# emulator or the plug-in file is missing.
#   run_loader.sh MODULE [-cpu MODEL] PE_LOADER ARGUMENTS...
module=$1
shift
command -v qemu-i386 >/dev/null || { echo "SKIPPED: qemu-i386 is not installed"; exit 77; }
[ -f "$module" ] || { echo "SKIPPED: no plug-in at $module (build the win32 preset)"; exit 77; }
exec timeout 240 qemu-i386 "$@"
