#!/usr/bin/env bash
# BVH rebuild and sort benchmarks on this machine, in one run:
#  - the path tracer's full per-frame rebuild on the OpenCL device (triangle-box reduction, the
#    BVH builder's run, finish) over about a million triangles of tessellated spheres, against
#    embree's Morton ("low quality") dynamic rebuild of the same triangles written as OBJ
#    (buildbench's update_dynamic_dynamic, all threads);
#  - the GPU radix sort on a million (key, value) pairs against std::sort by key on one thread;
#  - where the time of a rebuild and of a sort goes, per stage, from the queue's kernel events.
# Usage: tools/bench/bvh.sh [BUILD_DIR]   (default: build; needs corvane_bvh_bench built there)
# embree's tools (Debian package embree-tools) are installed when missing; only the benchmarks use
# them.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup bvh.sh "${1:-}"
threads="$(nproc)"
data="$root/data/sync/data/cvx"

bench_require bin/corvane_bvh_bench
bench_install embree-tools command -v buildbench
bench_kernel_cache

bench_machine

# Ours: writes the triangles as OBJ, then prints "name value" lines.
"$build/bin/corvane_bvh_bench" "$data/" "$work/spheres.obj" >"$work/ours.txt" 2>"$work/ours.log" \
  || { cat "$work/ours.log" >&2; echo "bvh.sh: corvane_bvh_bench failed" >&2; exit 1; }
value() { awk -v k="$1" '$1 == k { print $2 }' "$work/ours.txt"; }

# embree: 3 warm-up builds, then the mean of 10.
buildbench -i "$work/spheres.obj" --benchmark 3 10 --legacy >"$work/embree.txt" 2>&1 \
  || { cat "$work/embree.txt" >&2; echo "bvh.sh: buildbench failed" >&2; exit 1; }
embree="$(awk '/^BENCHMARK_UPDATE_DYNAMIC_DYNAMIC / { for (i = 1; i < NF; ++i) if ($(i + 1) == "Mprims/s") print $i }' \
  "$work/embree.txt")"
[ -n "$embree" ] || { cat "$work/embree.txt" >&2; echo "bvh.sh: buildbench gave no Morton rebuild rate" >&2; exit 1; }

awk -v dev="$(sed -n 's/^device //p' "$work/ours.txt")" -v n="$(value bvh_triangles)" \
  -v ms="$(value bvh_rebuild_ms)" -v ours="$(value bvh_mtris_per_s)" -v emb="$embree" -v t="$threads" \
  -v pairs="$(value sort_pairs)" -v radix="$(value radix_mkeys_per_s)" -v cpu="$(value stdsort_mkeys_per_s)" 'BEGIN {
  printf "\nBVH rebuild (million triangles per second, %d triangles)\n", n
  printf "  ours on %s: %.1f ms per rebuild, %.2f Mtris/s\n", dev, ms, ours
  printf "  embree Morton dynamic rebuild on %d threads: %.2f Mtris/s\n", t, emb
  printf "  ratio ours / embree: %.2f   (target 0.5)\n", ours / emb
  printf "\nSort of %d (key, value) pairs (million keys per second)\n", pairs
  printf "  radix sort on %s: %.2f Mkeys/s\n", dev, radix
  printf "  std::sort by key on 1 thread: %.2f Mkeys/s\n", cpu
  printf "  ratio radix / std::sort: %.2f\n", radix / cpu
}'

# "<prefix>_stage name launches kernel_ms between_ms" lines: medians of profiled runs.
stages() {
  awk -v p="$1_stage" -v passes="$2" '$1 == p {
    printf "  %-22s %8d %11.2f %11.2f", $2, $3, $4, $5
    if (passes > 0) printf " %9.3f", ($4 + $5) / passes
    printf "\n"
  }' "$work/ours.txt"
}
echo
echo "Where a rebuild's time goes (kernel events, median of profiled runs; between: from the end of"
echo "the previous kernel to the start of this one, so launches and the queue's buffer copies)"
printf "  %-22s %8s %11s %11s\n" stage launches "kernel ms" "between ms"
stages bvh 0
echo
echo "Where a sort's time goes (32 one-bit passes; the scan's between holds its buffer copy)"
printf "  %-22s %8s %11s %11s %9s\n" kernel launches "kernel ms" "between ms" "per pass"
stages sort 32
