#!/usr/bin/env bash
# What the OpenCL runtime (PoCL) writes into its kernel cache folder while each plug-in runs once
# on an empty cache of its own: the most the folder held at once, what it holds at the end and in
# how many files, the largest program.bc and compiled kernel, and the largest single file seen. The
# runtime writes some files only for a moment (the preprocessed source, a kernel before it is
# renamed into place), so the folder is looked at as often as a find takes. These are the figures
# behind cacheRoomPerBuild and largestCacheFile (cvx/cl/ProgramBuildLock.h).
# Usage: tools/bench/kernel-cache-writes.sh [BUILD_DIR]   (needs cvx_run, the plug-ins and the
# bundle built there)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup kernel-cache-writes.sh "${1:-}"
bench_require bin/cvx_run plugins/cl_tollek.so plugins/cl_vesk.so plugins/cl_driftel.so \
  plugins/cl_peskar.so plugins/cl_zarvex.so plugins/cl_morlund.so bundle/data/cvx
bench_display

data="$build/bundle/data/cvx/"
runs=(
  "cl_tollek --set itercount=2"
  "cl_vesk"
  "cl_driftel --set itercount=2"
  "cl_peskar --set itercount=2"
  "cl_zarvex --set itercount=1 --set warmup=false"
  "cl_morlund --set scene=tile_512.scene"
)

# "<bytes on disk> <largest file's size> <its name>" of the folder now.
look() {
  find "$1" -type f -printf '%s %b %f\n' 2>/dev/null \
    | awk '{ total += $2 * 512; if ($1 > big) { big = $1; name = $3 } }
           END { print total + 0, big + 0, (name == "" ? "-" : name) }'
}

# The largest file of that name below the folder, in bytes.
largest_named() {
  { echo 0; find "$1" -type f -name "$2" -printf '%s\n'; } | sort -n | tail -1
}

bench_machine
printf "%-10s %10s %10s %7s %12s %12s %12s  %s\n" run "peak KB" "end KB" files "program KB" "kernel KB" \
  "largest KB" "largest file"
for line in "${runs[@]}"; do
  read -r -a args <<<"$line"
  name="${args[0]}"
  cache="$work/cache-$name"
  mkdir -p "$cache"
  POCL_CACHE_DIR="$cache" "$build/bin/cvx_run" "$build/plugins/$name.so" --data "$data" --out "$work" \
    --size 320x180 "${args[@]:1}" >"$work/$name.log" 2>&1 &
  pid=$!
  peak=0 largest=0 largest_name="-"
  while kill -0 "$pid" 2>/dev/null; do
    read -r total big file < <(look "$cache")
    [ "$total" -le "$peak" ] || peak="$total"
    [ "$big" -le "$largest" ] || { largest="$big"; largest_name="$file"; }
  done
  wait "$pid" || bench_fail "$name did not run (see $work/$name.log)"
  read -r total _ _ < <(look "$cache")
  printf "%-10s %10d %10d %7d %12d %12d %12d  %s\n" "$name" $((peak / 1024)) $((total / 1024)) \
    "$(find "$cache" -type f | wc -l)" $(($(largest_named "$cache" program.bc) / 1024)) \
    $(($(largest_named "$cache" '*.so') / 1024)) $((largest / 1024)) "$largest_name"
done
