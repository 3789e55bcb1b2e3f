#!/usr/bin/env bash
# Path-tracer benchmark: cl_zarvex against embree's pathtracer on the same triangles and camera.
#  - the plug-in runs through cvx_run on the bundle (warm-up on, FRAMES frames of its 1024x576
#    image, 1 sample, 2 bounces); its score is frames per second of compute time, and its rays are
#    counted as width x height x (2 x bounces + 1) per frame (path, sky and first-bounce shadow
#    traces);
#  - tools/zarvex_bake writes the scene's static and dynamic triangles posed at the warm-up's time as
#    OBJ, with the camera of that time in a comment; embree's pathtracer renders them from that
#    camera at 1024x576, 1 sample per pixel, a path length of bounces + 1 (the primary hit and two
#    bounces), lit by a sky-like ambient light and a sun along our light's direction (without
#    lights it would trace no shadow rays), on all threads in its benchmark mode. Its own frames/s
#    and Mrays/s (the rays it traced) are taken as it prints them.
# Our frame also rebuilds the BVH of the animated triangles, samples the sky and filters; embree
# builds its BVH once.
#  - where one frame's time goes: a second run of the plug-in with the "profile" option, whose queue
#    times every launch by its OpenCL profiling event; the device time of each stage of the frame
#    (mesh update, BVH rebuild, sky map, shading, each trace, filter, composite and tone mapping),
#    summed over that run's frames, per frame and as a share of the frames' span on the device (first
#    launch's start to last launch's end, so the gaps between launches are a line of their own). The
#    scored run above has no profiling.
# Usage: tools/bench/pathtracer.sh [BUILD_DIR] [FRAMES]   (default: build, 8 frames; needs cvx_run,
# cl_zarvex, zarvex_bake and the bundle). embree's tools (Debian package embree-tools) are installed
# when missing; only the benchmarks use them.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup pathtracer.sh "${1:-}"
frames="${2:-8}"
width=1024
height=576
bounces=2
pose_ms=26000 # the warm-up's animation time
threads="$(nproc)"
data="$build/bundle/data/cvx"

[ "$frames" -ge 1 ] 2>/dev/null || { echo "pathtracer.sh: FRAMES must be a positive number" >&2; exit 2; }
bench_require bin/cvx_run bin/zarvex_bake plugins/cl_zarvex.so bundle/data/cvx/media/desktop/qxe_benchmarkdata
bench_install embree-tools command -v pathtracer
bench_display
bench_kernel_cache

bench_run_plugin cl_zarvex "$data" --descriptor "$root/qtuimodule/common/resources/tests/cl_zarvex.json" \
  --set itercount=1 # untimed: fills the kernel cache

# Ours.
"$build/bin/cvx_run" "$build/plugins/cl_zarvex.so" --descriptor "$root/qtuimodule/common/resources/tests/cl_zarvex.json" \
  --data "$data" --out "$work" --set itercount="$frames" --result "$work/result.json" >"$work/run.log" 2>&1 \
  || { tail -20 "$work/run.log" >&2; echo "pathtracer.sh: cl_zarvex did not run" >&2; exit 1; }
grep -q '"status": "OK"' "$work/result.json" || { cat "$work/result.json" >&2; exit 1; }
ours="$(bench_json_number score "$work/result.json")"
device="$(sed -n 's/.*"device_name": "\(.*\)".*/\1/p' "$work/result.json" | head -1)"

# Ours again with profiling, for the breakdown only.
"$build/bin/cvx_run" "$build/plugins/cl_zarvex.so" --descriptor "$root/qtuimodule/common/resources/tests/cl_zarvex.json" \
  --data "$data" --out "$work" --set itercount="$frames" --set profile=true --result "$work/profile.json" \
  >"$work/profile.log" 2>&1 \
  || { tail -20 "$work/profile.log" >&2; echo "pathtracer.sh: the profiled cl_zarvex run failed" >&2; exit 1; }
grep -q '"status": "OK"' "$work/profile.json" || { cat "$work/profile.json" >&2; exit 1; }
grep -q 'frame profile: ' "$work/profile.log" \
  || { echo "pathtracer.sh: the profiled run printed no frame profile" >&2; exit 1; }

# The same triangles and camera for embree: the OBJ's "# camera" line holds the eye, the viewing
# direction, up and the vertical field of view of that time.
"$build/bin/zarvex_bake" --scene "$data/media/desktop/qxe_benchmarkdata/data" --obj "$work/scene.obj" \
  --time "$pose_ms" >"$work/bake.log" 2>&1 \
  || { cat "$work/bake.log" >&2; echo "pathtracer.sh: zarvex_bake could not write the scene" >&2; exit 1; }
read -r -a camera < <(sed -n 's/^# camera //p' "$work/scene.obj")
[ "${#camera[@]}" -eq 10 ] || { head -3 "$work/scene.obj" >&2; echo "pathtracer.sh: no camera line" >&2; exit 1; }
triangles="$(grep -c '^f ' "$work/scene.obj")"

pathtracer -i "$work/scene.obj" --vp "${camera[@]:0:3}" --vd "${camera[@]:3:3}" --vu "${camera[@]:6:3}" \
  --fov "${camera[9]}" --size "$width" "$height" --spp 1 --max-path-length $((bounces + 1)) \
  --ambientlight 0.6 0.7 0.9 --directionallight -0.425 -0.848 -0.317 2 2 2 \
  --threads "$threads" --benchmark 2 "$frames" >"$work/embree.txt" 2>&1 \
  || { tail -20 "$work/embree.txt" >&2; echo "pathtracer.sh: embree's pathtracer failed" >&2; exit 1; }
embree_fps="$(awk '$1 == "BENCHMARK_RENDER_AVG" { print $2 }' "$work/embree.txt")"
embree_mrays="$(awk '$1 == "BENCHMARK_RENDER_MRAYPS_AVG" { print $2 }' "$work/embree.txt")"
[ -n "$embree_fps" ] && [ -n "$embree_mrays" ] \
  || { cat "$work/embree.txt" >&2; echo "pathtracer.sh: embree printed no benchmark figures" >&2; exit 1; }

bench_machine
echo "${width}x${height}, 1 sample, $bounces bounces; $triangles triangles posed at ${pose_ms} ms for embree"
awk -v ours="$ours" -v dev="$device" -v w="$width" -v h="$height" -v b="$bounces" -v n="$frames" \
  -v efps="$embree_fps" -v emrays="$embree_mrays" -v t="$threads" 'BEGIN {
  mrays = ours * w * h * (2 * b + 1) / 1e6
  printf "%-44s %9.3f frames/s %9.2f Mrays/s  (%d frames)\n", "cl_zarvex on " dev, ours, mrays, n
  printf "%-44s %9.3f frames/s %9.2f Mrays/s\n", "embree pathtracer, " t " threads", efps, emrays
  printf "ratio cl_zarvex / embree: %.3fx frames/s, %.3fx Mrays/s\n", ours / efps, mrays / emrays
}'
# The first context's profile: "frame profile: N frames, span S ns, kernels K ns", then
# "stage: NAME<TAB>NS<TAB>LAUNCHES" lines.
sed -n 's/^\[INFO \]: //p' "$work/profile.log" | awk -F'\t' '
  /^context / { context++ ; next }
  context != 1 { next }
  /^frame profile: / { split($0, w, " "); frames = w[3]; span = w[6]; kernels = w[9]; next }
  /^stage: / { n++; name[n] = substr($1, 8); ns[n] = $2; launches[n] = $3 }
  END {
    printf "where one cl_zarvex frame goes (OpenCL event profiling, %d frames of a separate run):\n", frames
    printf "  %-34s %10s %7s %9s\n", "stage", "ms/frame", "share", "launches"
    for (i = 1; i <= n; i++)
      printf "  %-34s %10.2f %6.1f%% %9d\n", name[i], ns[i] / frames / 1e6, 100 * ns[i] / span, launches[i] / frames
    printf "  %-34s %10.2f %6.1f%%\n", "between launches", (span - kernels) / frames / 1e6, 100 * (span - kernels) / span
    printf "  %-34s %10.2f %6.1f%%\n", "frame on the device", span / frames / 1e6, 100
  }'
