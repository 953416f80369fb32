#!/bin/sh
# A short stretch of a real camera clip through the module, frame by frame
# under the loader, and through the velmora tool: the outputs must be the
# same bytes.
#   compare_footage.sh WORK_DIR PE_LOADER MODULE TOOL CPU CLIP FRAMES FILTER CONTROLS
#                      LOADER_OPTIONS [TOOL_OPTIONS...]
# FILTER is an ffmpeg filter applied before the clip is taken as 8-bit 4:4:4
# ("null" for none); CONTROLS are the plug-in's, TOOL_OPTIONS the same for the
# tool; LOADER_OPTIONS, one argument split at spaces, are the loader's.
set -u
work=$1 loader=$2 module=$3 tool=$4 cpu=$5 clip=$6 frames=$7 filter=$8 controls=$9
loader_options=${10}
shift 10
. "$(dirname "$0")/../cannot_run.sh"
skip() { cannot_run "$@"; }
fail() { echo "FAIL: $*"; exit 1; }
command -v qemu-i386 >/dev/null || skip "qemu-i386 is not installed"
command -v ffmpeg >/dev/null || skip "ffmpeg is not installed"
[ -f "$module" ] || skip "no plug-in at $module (build the win32 preset)"
[ -x "$tool" ] || skip "no velmora tool at $tool (build the native preset)"
[ -f "$clip" ] || skip "no clip at $clip (scripts/fetch-clips.sh build/clips)"
rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
ffmpeg -v error -i "$clip" -frames:v "$frames" -vf "$filter" -pix_fmt yuv444p \
  -f yuv4mpegpipe "$work/in.y4m" || fail "ffmpeg cannot decode $clip"
"$tool" "$@" "$work/in.y4m" "$work/tool.y4m" || fail "the tool failed"
# shellcheck disable=SC2086 # the loader's options, split at spaces
timeout 240 qemu-i386 -cpu "$cpu" "$loader" $loader_options "$module" clip "$work/in.y4m" \
  "$work/module.y4m" "$controls" || fail "the module failed under the loader"
cmp "$work/tool.y4m" "$work/module.y4m" || fail "the module's frames differ from the tool's"
echo "$(basename "$clip"): $frames frames, the module's output identical to the tool's"
