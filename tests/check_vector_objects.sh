#!/bin/sh
# Checks that the objects compiled for an instruction set (named *_sse2.*,
# *_avx2.*) define no symbol the linker may merge with another object's:
# an inline function with external linkage is emitted in every object that
# uses it, and the linker keeps any one copy, perhaps one built for AVX2 to
# serve a caller on a processor without it. Unoptimised builds emit such
# copies most. The arguments are object files, or ;-separated lists of them.
set -u
objects=$(printf '%s\n' "$@" | tr ';' '\n' | grep -E '_(sse2|avx2)\.[^/]*$')
if [ -z "$objects" ]; then
  echo "FAIL: no object compiled for an instruction set among the arguments"
  exit 1
fi
status=0
for object in $objects; do
  # Weak (W, V) and unique (u) definitions.
  merged=$(nm -C --defined-only "$object" | grep -E '^[0-9a-f]* [WVu] ')
  if [ -n "$merged" ]; then
    echo "FAIL: $(basename "$object") defines symbols another object's copy may stand in for:"
    echo "$merged"
    status=1
  fi
done
[ $status -eq 0 ] && echo "$(echo "$objects" | wc -l) objects checked"
exit $status
