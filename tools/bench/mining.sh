#!/usr/bin/env bash
# Mining and copy benchmarks on this machine, in one run:
#  - mining, interleaved round by round (A B C A B C ...): cl_tollek's "mhash/sec" through cvx_run
#    (time mode, warm-up on); hashcat's own benchmark of sha256(sha256($pass)) (-m 21400, the same
#    two compressions per candidate) on the same OpenCL device; OpenSSL's sha256 rate on all
#    cores (openssl speed -evp sha256 -multi N: bytes/s of 16 KiB messages / 64 = compressions/s,
#    halved for double hashes with a midstate). Medians with min and max; ratios per round.
#  - cl_vesk's host<->device transfer rate against a plain multi-threaded memcpy.
# hashcat is installed when missing (Debian package hashcat); it is used here only.
# Usage: tools/bench/mining.sh [BUILD_DIR] [ROUNDS]   (default: build, 5 rounds; needs cvx_run,
# cl_tollek, cl_vesk, corvane_memcpy_bench built there)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup mining.sh "${1:-}"
rounds="${2:-5}"
threads="$(nproc)"
seconds=3
data="$root/data/sync/data/cvx"

bench_require bin/cvx_run bin/corvane_memcpy_bench plugins/cl_tollek.so plugins/cl_vesk.so
bench_display
bench_kernel_cache

bench_machine
bench_install hashcat command -v hashcat
echo "vector features: $(grep -m1 '^flags' /proc/cpuinfo | tr ' ' '\n' \
  | grep -E '^(sse4_2|avx|avx2|avx512f|avx512bw|avx512vl|sha_ni)$' | tr '\n' ' ')"

# A: the plug-in as it runs in a benchmark (warm-up size search, then its time budget).
plugin_rate() {
  bench_run_plugin cl_tollek "$data"
  bench_json_number score "$work/cl_tollek.json"
}
# B: hashcat's benchmark of the same double hash on the OpenCL CPU device, in MH/s.
hashcat_rate() {
  hashcat -b -m 21400 -D 1 --force --quiet --session "corvane$$" \
    >"$work/hashcat.log" 2>&1 || { cat "$work/hashcat.log" >&2; echo "mining.sh: hashcat failed" >&2; exit 1; }
  awk '/^Speed\.#/ { v = $2; u = $3 }
       END { f = u == "kH/s" ? 1e-3 : u == "MH/s" ? 1 : u == "GH/s" ? 1e3 : u == "H/s" ? 1e-6 : 0
             if (f == 0) exit 1; printf "%.2f", v * f }' "$work/hashcat.log" \
    || { cat "$work/hashcat.log" >&2; echo "mining.sh: hashcat gave no speed" >&2; exit 1; }
}
# C: OpenSSL's compression rate on all cores, as double hashes with a midstate, in millions/s.
openssl_rate() {
  local bytes_k
  bytes_k="$(openssl speed -evp sha256 -multi "$threads" -seconds "$seconds" 2>/dev/null \
    | awk '$1 == "sha256" { v = $NF } END { sub(/k$/, "", v); print v }')"
  [ -n "$bytes_k" ] || { echo "mining.sh: openssl speed gave no figure" >&2; exit 1; }
  awk -v k="$bytes_k" 'BEGIN { printf "%.2f", k * 1000 / 64 / 2 / 1e6 }'
}

bench_run_plugin cl_tollek "$data" --set itercount=1 # untimed: fills the kernel cache
device="$(sed -n 's/.*"device_name": "\(.*\)".*/\1/p' "$work/cl_tollek.json")"
: >"$work/rounds"
for round in $(seq 1 "$rounds"); do
  a="$(plugin_rate)"
  b="$(hashcat_rate)"
  c="$(openssl_rate)"
  echo "$a $b $c" >>"$work/rounds"
  echo "round $round: cl_tollek $a mhash/sec, hashcat $b MH/s, OpenSSL $c M/s"
done

# Median, min and max of a column of the rounds file.
stats() { cut -d' ' -f"$1" "$work/rounds" | sort -g | awk '{ v[NR] = $1 } END {
  m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  printf "%8.2f  (min %.2f, max %.2f)", m, v[1], v[NR] }'; }
# Median, min and max of a per-round ratio of two columns.
ratio() { awk -v a="$1" -v b="$2" '{ print $a / $b }' "$work/rounds" | sort -g | awk '{ v[NR] = $1 } END {
  m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  printf "%.2f  (min %.2f, max %.2f)", m, v[1], v[NR] }'; }

echo
echo "Mining: double SHA-256 of 80-byte headers, millions per second, $rounds interleaved rounds"
echo "  device: $device"
echo "  cl_tollek (cvx_run, warm-up on)            $(stats 1)"
echo "  hashcat -b -m 21400 on the same device     $(stats 2)"
echo "  OpenSSL sha256, $threads threads, with midstate   $(stats 3)"
echo "  ratio cl_tollek / hashcat                  $(ratio 1 2)"
echo "  ratio cl_tollek / OpenSSL                  $(ratio 1 3)"
echo

# Each pass of the diagnostic test sends 64 MiB to the device and reads 64 MiB back at seven
# work sizes: 896 MiB of transfers, plus the device-side copy and the check of each copy.
bench_run_plugin cl_vesk "$data" --set itercount=10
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
