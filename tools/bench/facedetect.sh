#!/usr/bin/env bash
# Face-detection benchmark: cl_peskar against OpenCV's CPU cascade classifier on 8 threads, with the
# original frontal-face cascade of opencv-data (the one the bundle's cascade is converted from), over
# the same frames of the bundle's 1280x720 clip and the same window sizes (40 to 109 in 24 sizes).
#  - the plug-in runs through cvx_run with its warm-up (tuning and the choice of mode) and FRAMES
#    frames; its score is megapixels of video per second of detection time;
#  - OpenCV decodes the frames the plug-in showed and turns them grey before timing.
# Usage: tools/bench/facedetect.sh [BUILD_DIR] [FRAMES]   (default: build, 20 frames; needs cvx_run,
# cl_peskar and the bundle)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup facedetect.sh "${1:-}"
frames="${2:-20}"
threads=8
python=/usr/bin/python3   # the system's, which python3-opencv installs into
cascade=/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml
video="$build/bundle/data/cvx/media/common/facedetect/stuttgart_facedetect1fps_720.ogg"

# The plug-in's frame i shows the video at second i + 8, which the decoder gives as the clip's
# frame i + 7; the clip has 40 frames, so up to 33 frames stay clear of its wrap.
first=7
if [ "$frames" -lt 1 ] || [ "$frames" -gt 33 ]; then
  echo "facedetect.sh: FRAMES must be 1 to 33" >&2
  exit 2
fi
bench_require bin/cvx_run plugins/cl_peskar.so bundle/data/cvx/media/common/facedetect/stuttgart_facedetect1fps_720.ogg
[ -e "$cascade" ] || bench_fail "$cascade is missing: install opencv-data"
bench_install python3-opencv "$python" -c 'import cv2'
bench_display
bench_kernel_cache

bench_run_plugin cl_peskar "$build/bundle/data/cvx" --descriptor "$root/qtuimodule/common/resources/tests/cl_peskar.json" \
  --set itercount=1 # untimed: fills the kernel cache
"$build/bin/cvx_run" "$build/plugins/cl_peskar.so" --descriptor "$root/qtuimodule/common/resources/tests/cl_peskar.json" \
  --data "$build/bundle/data/cvx" --out "$work" --set itercount="$frames" --result "$work/result.json" \
  >"$work/run.log" 2>&1 || { tail -20 "$work/run.log" >&2; echo "facedetect.sh: cl_peskar did not run" >&2; exit 1; }
grep -q '"status": "OK"' "$work/result.json" || { cat "$work/result.json" >&2; exit 1; }
ours="$(bench_json_number score "$work/result.json")"
mode="$(sed -n 's/.*\]: \(buffer\|image\) selected/\1/p' "$work/run.log")"
kernel="$(sed -n 's/.*\]: best kernel //p' "$work/run.log" | tail -1)"

read -r theirs rects < <("$python" "$root/tools/bench/facedetect_opencv.py" "$video" "$cascade" "$first" "$frames" "$threads")

bench_machine
echo "$frames frames of 1280x720 (clip frames $first to $((first + frames - 1))), windows 40 to 109 in 24 sizes"
printf "%-40s %10.3f mpixel/sec  (%s mode, %s)\n" "cl_peskar on $(sed -n 's/.*"device_name": "\(.*\)".*/\1/p' "$work/result.json" | head -1)" \
  "$ours" "$mode" "$kernel"
printf "%-40s %10.3f mpixel/sec  (%s rectangles per frame)\n" "OpenCV CascadeClassifier, $threads threads" "$theirs" "$rects"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio cl_peskar / OpenCV: %.2fx\n", a / b }'
