#!/usr/bin/env bash
# The suite on two cores that other work keeps busy, as CI's may be: CTest pinned to CORES (0,1
# unless given) runs two cases at a time beside three busy loops on those cores, with an empty kernel
# cache and a virtual display of its own on the same cores. A case that passes only on idle cores
# times the machine instead of checking behaviour. Prints the machine, the load before and after and
# CTest's summary; fails with the failing cases' output when one fails.
# Usage: tools/bench/loaded-suite.sh [BUILD_DIR] [CORES] [CTEST_ARG...]   (e.g. -R BenchmarkRun
# --repeat until-fail:5)
set -euo pipefail
cores="${2:-0,1}"
# Everything below, the display and the loops included, shares the pinned cores.
if [ -z "${LOADED_SUITE_PINNED:-}" ]; then
  LOADED_SUITE_PINNED=1 exec taskset -c "$cores" bash "$0" "$@"
fi
source "$(dirname "$0")/common.sh"
bench_setup loaded-suite.sh "${1:-}"
shift $(($# < 2 ? $# : 2))
bench_require CTestTestfile.cmake
bench_kernel_cache
bench_display

loops=()
for _ in 1 2 3; do
  bash -c 'while :; do :; done' &
  loops+=($!)
done
add_exit_trap "kill ${loops[*]} 2>/dev/null || true"

echo "loaded-suite: $(bench_machine), pinned to cores $cores beside three busy loops"
started=$(date +%s)
status=0
ctest --test-dir "$build" --output-on-failure --parallel 2 --timeout 900 "$@" >"$work/ctest.log" 2>&1 \
  || status=$?
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg); CTest: $(($(date +%s) - started)) s"
grep -E '^[0-9]+% tests passed|^Total Test time' "$work/ctest.log" || true
if [ "$status" -ne 0 ]; then
  sed -n '/The following tests FAILED/,$p' "$work/ctest.log" >&2
  grep -E '^ *[0-9]+/[0-9]+ Test +#.*(Failed|Timeout|Exception)' "$work/ctest.log" >&2 || tail -n 60 "$work/ctest.log" >&2
  bench_fail "a case failed"
fi
