#!/usr/bin/env bash
# Mining and copy benchmarks on this machine, in one run:
#  - cl_tollek's "mhash/sec" on the OpenCL device against the CPU's double SHA-256 rate with all
#    cores from OpenSSL (openssl speed -evp sha256 -multi N: bytes/s of 16 KiB messages / 64 =
#    compressions/s; a double hash of an 80-byte header is 3 compressions, 2 with a midstate);
#  - cl_vesk's host<->device transfer rate against a plain multi-threaded memcpy.
# Usage: tools/bench/mining.sh [BUILD_DIR]   (default: build; needs cvx_run, cl_tollek, cl_vesk,
# corvane_memcpy_bench built there)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-${CORVANE_BUILD_DIR:-$root/build}}" && pwd)"
threads="$(nproc)"
seconds=3
data="$root/data/sync/data/cvx"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for tool in bin/cvx_run bin/corvane_memcpy_bench plugins/cl_tollek.so plugins/cl_vesk.so; do
  [ -e "$build/$tool" ] || { echo "mining.sh: $build/$tool is missing; build it first" >&2; exit 1; }
done

source "$root/scripts/display.sh"
start_virtual_display
# The display's own exit trap replaces ours: remove the work folder there too.
trap 'stop_virtual_display; rm -rf "$work"' EXIT
export POCL_CACHE_DIR="${POCL_CACHE_DIR:-$build/pocl-cache}"
mkdir -p "$POCL_CACHE_DIR"

# Runs a plug-in; its log goes to $work/<name>.log, its result JSON to $work/<name>.json.
run_plugin() {
  local name="$1"; shift
  "$build/bin/cvx_run" "$build/plugins/$name.so" --data "$data" --out "$work" \
    --result "$work/$name.json" "$@" >"$work/$name.log" 2>&1 \
    || { cat "$work/$name.log" >&2; echo "mining.sh: $name did not run" >&2; exit 1; }
  grep -q '"status": "OK"' "$work/$name.json" \
    || { cat "$work/$name.json" >&2; echo "mining.sh: $name did not finish OK" >&2; exit 1; }
}
json_number() { sed -n "s/.*\"$1\": \([-0-9.e+]*\).*/\1/p" "$2" | head -1; }

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $threads threads"

# The plug-in as it runs in a benchmark: warm-up size search, then 5 seconds.
run_plugin cl_tollek --set itercount=1 --set warmup=false   # builds the kernel once
run_plugin cl_tollek
plugin="$(json_number score "$work/cl_tollek.json")"
device="$(sed -n 's/.*"device_name": "\(.*\)".*/\1/p' "$work/cl_tollek.json")"
# The warm-up logs one line per size tried; the last size tried is the one used.
steps="$(grep -c $'^\[INFO \]: \t' "$work/cl_tollek.log" || true)"
work_size="$(echo 32768 131072 1048576 2097152 4194304 8388608 16777216 | cut -d' ' -f"$steps")"

# OpenSSL's largest message size measures the bare compression rate (k = 1000 bytes).
bytes_k="$(openssl speed -evp sha256 -multi "$threads" -seconds "$seconds" 2>/dev/null \
  | awk '$1 == "sha256" { v = $NF } END { sub(/k$/, "", v); print v }')"
[ -n "$bytes_k" ] || { echo "mining.sh: openssl speed gave no figure" >&2; exit 1; }

awk -v p="$plugin" -v k="$bytes_k" -v t="$threads" -v d="$device" -v s="$work_size" 'BEGIN {
  comp = k * 1000 / 64 / 1e6
  printf "\nMining (double SHA-256 of 80-byte headers, millions per second)\n"
  printf "  cl_tollek on %s (work size %d): %.2f mhash/sec\n", d, s, p
  printf "  CPU, OpenSSL sha256 on %d threads: %.1f M compressions/s\n", t, comp
  printf "    = %.2f M double hashes/s with midstate (2 compressions), %.2f without (3)\n", comp / 2, comp / 3
  printf "  ratio plug-in / CPU with midstate: %.2f   (without midstate: %.2f)\n", p / (comp / 2), p / (comp / 3)
}'

# Each pass of the diagnostic test sends 64 MiB to the device and reads 64 MiB back at seven
# work sizes: 896 MiB of transfers, plus the device-side copy and the check of each copy.
run_plugin cl_vesk --set itercount=10
iterations="$(sed -n 's/.*iterCount: \([0-9]*\).*/\1/p' "$work/cl_vesk.log")"
compute="$(sed -n 's/.*: *\([0-9.]*\) sec - cl compute.*/\1/p' "$work/cl_vesk.log")"
memcpy_mib="$("$build/bin/corvane_memcpy_bench" "$threads" 64 20)"
awk -v i="$iterations" -v c="$compute" -v m="$memcpy_mib" -v t="$threads" 'BEGIN {
  rate = i * 896 / c
  printf "\nCopy (MiB/s)\n"
  printf "  cl_vesk: %d passes in %.2f s of compute: %.0f MiB/s of host<->device transfers\n", i, c, rate
  printf "  memcpy of 64 MiB on %d threads: %.0f MiB/s\n", t, m
  printf "  ratio cl_vesk / memcpy: %.2f\n", rate / m
}'
