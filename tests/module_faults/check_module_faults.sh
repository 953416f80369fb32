#!/bin/sh
# Builds the probe module right and in faulty variants with the mingw-w64
# toolchains, and makes sure the module checks pass the right one and stop
# each faulty one for its own reason.
#   check_module_faults.sh CHECK_MODULE_SCRIPT WORK_DIR
set -u
check=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../cannot_run.sh"
cxx32=i686-w64-mingw32-g++ cxx64=x86_64-w64-mingw32-g++
command -v $cxx32 >/dev/null && command -v $cxx64 >/dev/null ||
  cannot_run "the mingw-w64 toolchains are not installed"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
printf 'EXPORTS\n    GetFilterTable\n' > one.def
printf 'EXPORTS\n    GetFilterTable\n    ExtraExport\n' > two.def
static="-static -static-libgcc -static-libstdc++"
src=$here/probe_module.cpp

status=0
# expect NAME EXPECTED_OUTPUT COMPILER ARGUMENTS...: builds NAME, runs the
# checks on it, and wants EXPECTED_OUTPUT in what they print.
expect() {
  name=$1 wanted=$2 compiler=$3
  shift 3
  # shellcheck disable=SC2086
  if ! $compiler -O2 -finput-charset=UTF-8 "$src" "$@" -o "$name" 2>"$name.log"; then
    echo "FAIL: cannot build $name:" && cat "$name.log"
    status=1
    return
  fi
  said=$("$check" "$name" 2>&1)
  case "$said" in
    *"$wanted"*) echo "$name: $said" ;;
    *) echo "FAIL: $name: wanted '$wanted', the checks said: $said"; status=1 ;;
  esac
}

# shellcheck disable=SC2086
{
  expect right.dll "module ok" $cxx32 -shared one.def $static
  expect extra_export.dll "not exactly GetFilterTable" $cxx32 -shared two.def $static
  expect shared_runtime.dll "which users do not have" $cxx32 -shared one.def
  expect writable_code.dll "both writable and executable" $cxx32 -shared -DWRITABLE_CODE one.def $static
  expect utf8_labels.dll "not in Shift_JIS" $cxx32 -shared -DUTF8_LABELS one.def $static
  expect program.exe "not a DLL" $cxx32 -DPROGRAM one.def $static
  expect x86_64.dll "not a 32-bit Windows" $cxx64 -shared one.def $static
}
exit $status
