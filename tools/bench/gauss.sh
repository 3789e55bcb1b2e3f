#!/usr/bin/env bash
# Gaussian blur benchmark: cl_morlund's Gaussian node against OpenCV's GaussianBlur on the same
# 1280x720 frame of the generated video, for radii 2, 6 and 15 (size 2r+1, sigma (r+0.5)/3):
#  - the plug-in itself runs a bench scene of one Gaussian node, one pass per frame, so only the
#    node's two launches are timed (frames/sec as it reports them);
#  - OpenCV on the CPU with 8 threads, and through its OpenCL path on PoCL's CPU device (the frame
#    kept on the device, a finish after every frame).
# Usage: tools/bench/gauss.sh [BUILD_DIR]   (default: build; needs cvx_run, cl_morlund and the bundle)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-${CORVANE_BUILD_DIR:-$root/build}}" && pwd)"
frames=100
radii="2 6 15"
python=/usr/bin/python3   # the system's, which python3-opencv installs into
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for tool in bin/cvx_run plugins/cl_morlund.so bundle/data/cvx/media/desktop/videoProc/videoProc.ogv; do
  [ -e "$build/$tool" ] || { echo "gauss.sh: $build/$tool is missing; build it first" >&2; exit 1; }
done
if ! "$python" -c 'import cv2' 2>/dev/null; then
  echo "gauss.sh: installing python3-opencv (benchmark only)" >&2
  apt-get install -y python3-opencv >&2
fi

source "$root/scripts/display.sh"
start_virtual_display
trap 'stop_virtual_display; rm -rf "$work"' EXIT
export POCL_CACHE_DIR="${POCL_CACHE_DIR:-$build/pocl-cache}"
mkdir -p "$POCL_CACHE_DIR"

# A copy of the data folder with the bench frame and one scene per radius.
data="$work/data"
cp -r "$build/bundle/data/cvx" "$data"
scenes="$data/media/desktop/videoProc"
"$python" - "$scenes/videoProc.ogv" "$scenes/bench_frame.png" <<'PY'
import sys, cv2
ok, frame = cv2.VideoCapture(sys.argv[1]).read()
if not ok:
    sys.exit("cannot read a frame of " + sys.argv[1])
cv2.imwrite(sys.argv[2], cv2.cvtColor(frame, cv2.COLOR_BGR2BGRA))
PY
for r in $radii; do
  cat > "$scenes/bench_gauss_$r.scene" <<SCENE
#setVariable \$frameCount $frames
#setVariable \$passCount 1
#setVariable \$queueCount 1
#setVariable \$preFrame 0
#setVariable \$frameId #createAttribute "valueAttribute" "float"
#setVariable \$passId #createAttribute "valueAttribute" "int"
#setVariable \$queue #createAttribute "valueAttribute" "int"
#setVariable \$frame #createAttribute "imageAttribute" 1280 720
#setAttributeValue \$frame "media/desktop/videoProc/bench_frame.png"
#setVariable \$resultImage #createAttribute "imageAttribute" 1280 720
#setVariable \$radius #createAttribute "valueAttribute" "int"
#setAttributeValue \$radius $r
#setVariable \$rootNode #createNode "gaussFilter"
#setNodeAttribute \$rootNode 0 \$frame
#setNodeAttribute \$rootNode 1 \$resultImage
#setNodeAttribute \$rootNode 2 \$radius
#setNodeAttribute \$rootNode 3 \$queue
#setVariable \$prePass { }
SCENE
done

plugin_fps() {
  "$build/bin/cvx_run" "$build/plugins/cl_morlund.so" --data "$data" --out "$work" --set scene="bench_gauss_$1.scene" \
    --result "$work/result.json" >"$work/run.log" 2>&1 \
    || { tail -20 "$work/run.log" >&2; echo "gauss.sh: cl_morlund did not run" >&2; exit 1; }
  grep -q '"status": "OK"' "$work/result.json" || { cat "$work/result.json" >&2; exit 1; }
  sed -n 's/.*"score": \([-0-9.e+]*\).*/\1/p' "$work/result.json" | head -1
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) threads; $frames frames of 1280x720 RGBA"
printf "%-7s %14s %14s %14s %12s %12s\n" radius "cl_morlund" "OpenCV CPU" "OpenCV OpenCL" "vs CPU" "vs OpenCL"
for r in $radii; do
  ours="$(plugin_fps "$r")"
  cpu="$("$python" "$root/tools/bench/gauss_opencv.py" "$scenes/bench_frame.png" "$r" "$frames" cpu)"
  ocl="$(OPENCV_OPENCL_DEVICE="${OPENCV_OPENCL_DEVICE:-:CPU:}" "$python" "$root/tools/bench/gauss_opencv.py" \
    "$scenes/bench_frame.png" "$r" "$frames" opencl)"
  printf "%-7s %10.1f fps %10.1f fps %10.1f fps %12s %12s\n" "$r" "$ours" "$cpu" "$ocl" "$(ratio "$ours" "$cpu")" \
    "$(ratio "$ours" "$ocl")"
done
