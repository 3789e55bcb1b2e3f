#!/usr/bin/env bash
# The cost of test programs' cases as CTest meets them: each case in a process of its own, with the
# program's own environment (its POCL_* settings), one after the other over one kernel cache that
# starts empty, as the suite's shared cache does on a fresh build. Prints each case's wall and CPU
# (user + system) seconds and the totals; a second pass over the same cache gives the warm figures.
#   bash tools/bench/case-cost.sh [--warm] PROGRAM[:FILTER]...
#   e.g. bash tools/bench/case-cost.sh cl_driftel_solver_tests 'cl_peskar_tests:FaceDetectionApp*'
set -euo pipefail
source "$(dirname "$0")/common.sh"
warm=0
if [ "${1:-}" = "--warm" ]; then
  warm=1
  shift
fi
[ $# -gt 0 ] || bench_fail "name at least one test program"
bench_setup case-cost
bench_display
bench_kernel_cache
mkdir -p "$work/home"

# One pass over every case; prints "<wall> <cpu>" totals last.
run_cases() {
  local spec program filter include setting case times wall user sys cpu status
  local total_wall=0 total_cpu=0
  for spec in "$@"; do
    program="${spec%%:*}"
    filter="*"
    [[ "$spec" != *:* ]] || filter="${spec#*:}"
    bench_require "test-bin/$program"
    # The environment CTest's launcher gives the program, but for the kernel cache.
    include="$(ls "$build"/tests/*/test/"$program"\[1\]_include.cmake 2>/dev/null | head -1 || true)"
    local environment=()
    if [ -n "$include" ]; then
      for setting in $(grep -o 'TEST_EXECUTOR \[==\[[^]]*' "$include" | sed 's/^TEST_EXECUTOR \[==\[//' \
        | tr ';' '\n' | grep '^POCL_' | grep -v '^POCL_CACHE_DIR='); do
        environment+=("$setting")
      done
    fi
    for case in $("$build/test-bin/$program" --gtest_list_tests --gtest_filter="$filter" \
      | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }'); do
      status=ok
      /usr/bin/time -o "$work/time" -f '%e %U %S' env "${environment[@]}" POCL_CACHE_DIR="$POCL_CACHE_DIR" \
        HOME="$work/home" "$build/test-bin/$program" --gtest_filter="$case" >"$work/case.log" 2>&1 || status=FAILED
      read -r wall user sys < <(tail -n 1 "$work/time")
      cpu="$(echo "$user + $sys" | bc)"
      printf '%7.2f s wall %7.2f s cpu  %s %s %s\n' "$wall" "$cpu" "$status" "$program" "$case"
      total_wall="$(echo "$total_wall + $wall" | bc)"
      total_cpu="$(echo "$total_cpu + $cpu" | bc)"
    done
  done
  printf '%7.2f s wall %7.2f s cpu  in all\n' "$total_wall" "$total_cpu"
}

echo "$(bench_machine)"
if [ "$warm" -eq 1 ]; then
  echo "warming the kernel cache (untimed)"
  run_cases "$@" >/dev/null
fi
run_cases "$@"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
