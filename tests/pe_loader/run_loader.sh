#!/bin/sh
# Runs the loader under qemu-i386; when the emulator or the plug-in file is
# missing, the test cannot run (tests/cannot_run.sh).
#   run_loader.sh MODULE [-cpu MODEL] PE_LOADER ARGUMENTS...
module=$1
shift
. "$(dirname "$0")/../cannot_run.sh"
command -v qemu-i386 >/dev/null || cannot_run "qemu-i386 is not installed"
[ -f "$module" ] || cannot_run "no plug-in at $module (build the win32 preset)"
exec timeout 600 qemu-i386 "$@"
