#!/usr/bin/env bash
# Optical-flow benchmark on this machine: cl_driftel's "mpixel/sec" (warm-up on, the bundle's
# pinwheels video) against OpenCV's Dual TV-L1 on the same consecutive frame pairs, with the same
# parameters (tau 0.25, lambda 0.15, theta 0.3, 5 scales halving, 5 warps, 20 iterations per warp
# in one outer pass, no early stop, 3x3 median) on 8 threads.
# Usage: tools/bench/opticalflow.sh [BUILD_DIR]   (default: build; needs cvx_run, cl_driftel and
# the bundle built there). Installs python3-opencv when it is missing: it serves only this script.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup opticalflow.sh "${1:-}"
threads=8
pairs=10
data="$build/bundle/data/cvx"
video="$data/media/desktop/tvl1/pinwheels_1fps.ogg"
# The system interpreter: the one the python3-opencv package installs into.
python=/usr/bin/python3

bench_require bin/cvx_run plugins/cl_driftel.so bundle/data/cvx/media/desktop/tvl1/pinwheels_1fps.ogg
bench_install python3-opencv "$python" -c 'import cv2; cv2.optflow.DualTVL1OpticalFlow_create'
bench_display
bench_kernel_cache

run_plugin() { bench_run_plugin cl_driftel "$data" "$@"; }

bench_machine

run_plugin --set itercount=1 # untimed: fills the kernel cache
run_plugin --set itercount="$pairs"
plugin="$(bench_json_number score "$work/cl_driftel.json")"
device="$(sed -n 's/.*"device_name": "\(.*\)".*/\1/p' "$work/cl_driftel.json")"
path="$(sed -n 's/.*\(TVL1 - .*\)$/\1/p' "$work/cl_driftel.log")"

reference="$("$python" "$root/tools/bench/tvl1_reference.py" "$video" "$pairs" "$threads")"

awk -v p="$plugin" -v r="$reference" -v d="$device" -v c="$path" -v t="$threads" -v n="$pairs" 'BEGIN {
  printf "\nTV-L1 optical flow, 1280x720, %d frame pairs (megapixels of solved pairs per second)\n", n
  printf "  cl_driftel on %s (%s): %.3f mpixel/sec\n", d, c, p
  printf "  OpenCV DualTVL1 on %d threads: %.3f mpixel/sec\n", t, r
  printf "  ratio cl_driftel / OpenCV: %.2f\n", p / r
}'
