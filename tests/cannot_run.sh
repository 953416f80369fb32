# Sourced by the test scripts: how a test ends that cannot run here (a tool,
# a build or a clip missing). In a developer's partial run it is skipped
# (exit 77, which ctest counts as skipped); the test command (scripts/test.sh,
# and so CI) sets VELMORA_REQUIRE_ALL=1, and there it fails, with the reason.
#   cannot_run REASON...
cannot_run() {
  if [ "${VELMORA_REQUIRE_ALL:-0}" = 1 ]; then
    echo "FAIL: cannot run: $* (VELMORA_REQUIRE_ALL=1: nothing may be skipped)"
    exit 1
  fi
  echo "SKIPPED: $*"
  exit 77
}
