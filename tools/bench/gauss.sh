#!/usr/bin/env bash
# Gaussian blur benchmark: cl_morlund's Gaussian node against OpenCV's GaussianBlur on the same
# 1280x720 frame of the generated video, for radii 2, 6 and 15 (size 2r+1, sigma (r+0.5)/3):
#  - the plug-in itself runs a bench scene of one Gaussian node, one pass per frame, so only the
#    node's two launches are timed (frames/sec as it reports them);
#  - OpenCV on the CPU with 8 threads, and through its OpenCL path on PoCL's CPU device (the frame
#    kept on the device, a finish after every frame).
# Usage: tools/bench/gauss.sh [BUILD_DIR]   (default: build; needs cvx_run, cl_morlund and the bundle)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup gauss.sh "${1:-}"
frames=100
radii="2 6 15"
python=/usr/bin/python3   # the system's, which python3-opencv installs into

bench_require bin/cvx_run plugins/cl_morlund.so bundle/data/cvx/media/desktop/videoProc/videoProc.ogv
bench_install python3-opencv "$python" -c 'import cv2'
bench_display
bench_kernel_cache

# A copy of the data folder with the bench frame and one scene per radius.
data="$work/data"
scenes="$data/media/desktop/videoProc"
bench_gauss_scenes "$data" "$frames" $radii

plugin_fps() {
  "$build/bin/cvx_run" "$build/plugins/cl_morlund.so" --data "$data" --out "$work" --set scene="bench_gauss_$1.scene" \
    --result "$work/result.json" >"$work/run.log" 2>&1 \
    || { tail -20 "$work/run.log" >&2; echo "gauss.sh: cl_morlund did not run" >&2; exit 1; }
  grep -q '"status": "OK"' "$work/result.json" || { cat "$work/result.json" >&2; exit 1; }
  bench_json_number score "$work/result.json"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

for r in $radii; do
  plugin_fps "$r" >/dev/null # untimed: fills the kernel cache
done

bench_machine
echo "$frames frames of 1280x720 RGBA"
printf "%-7s %14s %14s %14s %12s %12s\n" radius "cl_morlund" "OpenCV CPU" "OpenCV OpenCL" "vs CPU" "vs OpenCL"
for r in $radii; do
  ours="$(plugin_fps "$r")"
  cpu="$("$python" "$root/tools/bench/gauss_opencv.py" "$scenes/bench_frame.png" "$r" "$frames" cpu)"
  ocl="$(OPENCV_OPENCL_DEVICE="${OPENCV_OPENCL_DEVICE:-:CPU:}" "$python" "$root/tools/bench/gauss_opencv.py" \
    "$scenes/bench_frame.png" "$r" "$frames" opencl)"
  printf "%-7s %10.1f fps %10.1f fps %10.1f fps %12s %12s\n" "$r" "$ours" "$cpu" "$ocl" "$(ratio "$ours" "$cpu")" \
    "$(ratio "$ours" "$ocl")"
done
