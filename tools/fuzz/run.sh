#!/usr/bin/env bash
# tools/fuzz/run.sh SECONDS [TARGET...]: builds the fuzz targets with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer in a folder of their own, then runs every target
# (or only those named) SECONDS seconds from its seed corpus, a few at a time. Prints the executions
# of each target; an input that crashes a target is kept in <build>/findings/ and the script ends
# with status 1.
#   CORVANE_FUZZ_DIR  build folder (default build-fuzz beside the sources)
#   CORVANE_JOBS      targets run at once and compile jobs (default 4)
set -euo pipefail
seconds="${1:?usage: tools/fuzz/run.sh SECONDS}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${CORVANE_FUZZ_DIR:-$root/build-fuzz}"
jobs="${CORVANE_JOBS:-4}"
targets=(json descriptor test_list test_results key_store manifest stream png data_file compare_xml
  image image_set track mesh light emitter scene_settings material scene raytrace_scene raytrace_data
  cascade script video configurations compare_image login_token accounts certificates
  settings_text)
if [ $# -gt 1 ]; then
  targets=("${@:2}")
fi

if ! command -v clang++ >/dev/null 2>&1; then
  echo "run.sh: clang++ not found; the fuzz targets need clang and its libFuzzer (Debian: clang)" >&2
  exit 2
fi

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
if [ ! -f "$build/build.ninja" ]; then
  mkdir -p "$build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" >"$build/configure.log"
fi
cmake --build "$build" --parallel "$jobs" --target fuzz_corpus "${targets[@]/#/fuzz_}"

work="$build/fuzz-work"
findings="$build/findings"
mkdir -p "$work" "$findings"
export ASAN_OPTIONS="use_sigaltstack=0:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_target() {
  local name="$1"
  mkdir -p "$work/$name"
  # New inputs go to the first folder; the seeds stay as the build wrote them. The targets' own
  # output (the compare import logs every refused row) is closed; libFuzzer keeps its reports.
  # The time-out is wall time: on a machine loaded by builds an input of milliseconds can wait long.
  # An input that takes more memory than any real file needs is a finding too.
  # The status goes to a file: "jobs" in the launch loop forgets finished jobs, and "wait" on one
  # it forgot fails as if the target had.
  local result=0
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 -timeout=60 -close_fd_mask=3 \
    -rss_limit_mb=2048 -malloc_limit_mb=2048 \
    -artifact_prefix="$findings/$name-" "$work/$name" "$build/fuzz-corpus/$name" \
    >"$build/fuzz-$name.log" 2>&1 || result=$?
  echo "$result" >"$work/$name.status"
}

names=()
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    sleep 1
  done
  rm -f "$work/$name.status"
  run_target "$name" &
  names+=("$name")
done
wait

status=0
for name in "${names[@]}"; do
  result=ok
  if [ "$(cat "$work/$name.status" 2>/dev/null)" != 0 ]; then
    result="FINDING (see $build/fuzz-$name.log)"
    status=1
  fi
  # A target that died before its statistics has none: the row shows "?".
  runs=$(grep -ao 'stat::number_of_executed_units: [0-9]*' "$build/fuzz-$name.log" | awk '{print $2}' | tail -1 || true)
  printf '%-14s %12s executions  %s\n' "$name" "${runs:-?}" "$result"
done
exit "$status"
