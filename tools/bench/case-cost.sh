#!/usr/bin/env bash
# What each case of one test program costs when CTest runs it: a process per case, in a home of its
# own, with the environment the program's tests get (the devices it asks PoCL for), but a kernel
# cache folder of the script's own. Two passes over the cases: first on an empty cache that the
# cases then share in turn, as the suite's cache is on a fresh build (a case compiles what the cases
# before it did not), then again on that cache (warm: nothing left to compile, unless a case makes
# a cache of its own). Prints wall and CPU (user + system) seconds per case with the load as it
# started, and each pass's sums; on a shared machine CPU seconds are the steadier figure.
#   bash tools/bench/case-cost.sh PROGRAM [REGEX] [BUILD_DIR]
#   e.g. bash tools/bench/case-cost.sh cl_tollek_kernel_tests EveryWorkItem
# The program's cases must have been listed by CTest once (any ctest run in the build folder).
set -euo pipefail
source "$(dirname "$0")/common.sh"
program="${1:?usage: case-cost.sh PROGRAM [REGEX] [BUILD_DIR]}"
pattern="${2:-.}"
bench_setup case-cost.sh "${3:-}"
binary="$(find "$build/test-bin" "$build/page-tests" -maxdepth 1 -name "$program" -type f 2>/dev/null | head -1)"
[ -n "$binary" ] || bench_fail "no test program $program below $build; build it first"
listed="$(find "$build" -name "$program\[*\]_tests.cmake" | head -1)"
[ -n "$listed" ] || bench_fail "CTest has not listed the cases of $program yet; run ctest -N in $build"
# The environment of its first case but the cache folder: the "NAME=value" words before the shell.
environment=()
while IFS= read -r word; do
  case "$word" in POCL_CACHE_DIR=*) ;; *) environment+=("$word") ;; esac
done < <(grep -m1 '^add_test' "$listed" | sed 's|/bin/sh .*||' | grep -o '\[==\[[A-Za-z_]*=[^]]*\]==\]' \
  | sed 's/^\[==\[//; s/\]==\]$//')
bench_display
bench_kernel_cache
mkdir -p "$work/home"

cases="$("$binary" --gtest_list_tests | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' | grep -E -- "$pattern" || true)"
[ -n "$cases" ] || bench_fail "no case of $program matches $pattern"
echo "case-cost: $program, $(echo "$cases" | wc -l) cases; $(bench_machine)"
for pass in cold warm; do
  echo "-- $pass kernel cache"
  while IFS= read -r name; do
    load="$(cut -d' ' -f1 /proc/loadavg)"
    outcome=passed
    /usr/bin/time -o "$work/time" -f '%e %U %S' env "${environment[@]}" HOME="$work/home" \
      POCL_CACHE_DIR="$POCL_CACHE_DIR" /bin/sh "$root/cmake/isolated-home.sh" "$binary" \
      --gtest_filter="$name" >"$work/case.log" 2>&1 || outcome=FAILED
    read -r wall user system <"$work/time"
    printf '%8.2f s wall %8.2f s cpu  load %5s  %s%s\n' "$wall" "$(echo "$user + $system" | bc)" "$load" "$name" \
      "$([ "$outcome" = passed ] || echo "  FAILED")"
  done <<<"$cases" | tee "$work/$pass.txt"
  awk '{ wall += $1; cpu += $4 } END { printf "%8.2f s wall %8.2f s cpu  in all\n", wall, cpu }' "$work/$pass.txt"
done
