#!/usr/bin/env bash
# How far the scores spread, and what the kernel cache adds: each plug-in's default run (cvx_run with
# its shipped descriptor: cl_tollek, cl_peskar, cl_driftel, cl_morlund's shipped scene, cl_zarvex) and
# the Gaussian bench scene (cl_morlund, one Gaussian node of radius 6 as gauss.sh writes it), in
# ROUNDS interleaved rounds. In a round each run goes twice: first with an empty kernel cache folder
# of its own (the OpenCL runtime compiles every kernel it enqueues), then again with that same
# folder (warm: nothing left to compile). Prints min, median and max per run and cache state, with
# the machine and the load before and after.
# Usage: tools/bench/repeat.sh [BUILD_DIR] [ROUNDS]   (default: build, 5 rounds; needs cvx_run, the
# plug-ins and the bundle built there). Any build folder will do: the descriptors come from the
# sources it was configured from.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup repeat.sh "${1:-}"
rounds="${2:-5}"
[ "$rounds" -ge 1 ] 2>/dev/null || bench_fail "ROUNDS must be a positive number"
plugins="cl_tollek cl_peskar cl_driftel cl_morlund cl_zarvex"
runs="$plugins gauss"
sources="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
descriptors="${sources:-$root}/qtuimodule/common/resources/tests"
[ -d "$descriptors" ] || descriptors="$root/qtuimodule/common/resources/tests"

bench_require bin/cvx_run bundle/data/cvx/media/desktop/videoProc/videoProc.ogv
for plugin in $plugins; do
  bench_require "plugins/$plugin.so"
done
bench_install python3-opencv /usr/bin/python3 -c 'import cv2'
bench_display
bench_gauss_scenes "$work/data" 100 6

# One run with the kernel cache folder given; prints its score and unit.
run() {
  local name="$1" cache="$2" log="$work/$1.log" result="$work/$1.json" args
  case "$name" in
    gauss) args=("$build/plugins/cl_morlund.so" --data "$work/data" --set scene=bench_gauss_6.scene) ;;
    *) args=("$build/plugins/$name.so" --descriptor "$descriptors/$name.json" --data "$build/bundle/data/cvx") ;;
  esac
  mkdir -p "$work/out"
  POCL_CACHE_DIR="$cache" "$build/bin/cvx_run" "${args[@]}" --out "$work/out" --result "$result" \
    >"$log" 2>&1 || { tail -20 "$log" >&2; bench_fail "$name did not run"; }
  grep -q '"status": "OK"' "$result" || { cat "$result" >&2; bench_fail "$name did not finish OK"; }
  echo "$(bench_json_number score "$result")" \
    "$(sed -n 's/.*"unit": "\([^"]*\)".*/\1/p' "$result" | head -1)"
}

bench_machine
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
# "<run> <cache> <score> <unit>" per line.
: >"$work/scores"
for round in $(seq 1 "$rounds"); do
  for name in $runs; do
    cache="$(mktemp -d "$work/cache-XXXXXX")"
    first="$(run "$name" "$cache")"
    again="$(run "$name" "$cache")"
    read -r cold unit <<<"$first"
    read -r warm _ <<<"$again"
    rm -rf "$cache"
    echo "$name empty $cold $unit" >>"$work/scores"
    echo "$name warm $warm $unit" >>"$work/scores"
    echo "round $round: $name $cold (empty cache), $warm (warm cache) $unit"
  done
done
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "$rounds rounds; load average (1, 5, 15 minutes) before $load_before, after $load_after"
printf "%-12s %-12s %10s %10s %10s  %s\n" run "kernel cache" min median max unit
for name in $runs; do
  for cache in empty warm; do
    awk -v n="$name" -v c="$cache" '$1 == n && $2 == c { print $3, $4 }' "$work/scores" | sort -g \
      | awk -v n="$name" -v c="$cache" '{ v[NR] = $1; u = $2 } END {
          m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%-12s %-12s %10.2f %10.2f %10.2f  %s\n", n, c, v[1], m, v[NR], u }'
  done
done
