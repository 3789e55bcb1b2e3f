#!/usr/bin/env bash
# Builds Corvane with AddressSanitizer and UndefinedBehaviorSanitizer into a folder of its own and
# runs the whole test suite under them. Any report from our code fails the run; reports from the
# system libraries named in sanitizers/ are suppressed there. Long: allow an hour on a busy machine.
#   CORVANE_SANITIZER_DIR  build folder (default build-sanitizers beside the sources)
#   CORVANE_JOBS           parallel compile and test jobs (default 4)
#   CORVANE_SANITIZER_TARGETS  build only these targets, for a subset of the tests (default all)
# Extra arguments go to ctest (for instance -R <pattern> for a subset).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANE_SANITIZER_DIR:-$root/build-sanitizers}"
jobs="${CORVANE_JOBS:-4}"
suppressions="$root/scripts/sanitizers"
started=$(date +%s)

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined"
fi
targets=()
for target in ${CORVANE_SANITIZER_TARGETS:-}; do
  targets+=(--target "$target")
done
cmake --build "$build" --parallel "$jobs" "${targets[@]}"
# Without sanitizers: it is preloaded ahead of the sanitizer runtime and needs only the C library.
c++ -std=c++17 -O2 -fPIC -shared -Wl,--as-needed -o "$build/keep-gl-drivers.so" \
  "$suppressions/KeepGlDrivers.cpp"
built=$(date +%s)

source "$root/scripts/display.sh"
if [ -z "${DISPLAY:-}" ]; then
  start_virtual_display "$build/xvfb.log"
  echo "sanitizers: virtual display $DISPLAY"
fi

# PoCL's LLVM runs compiled kernels on threads whose alternate signal stack is too small for
# AddressSanitizer's handler. Mesa's drivers stay loaded until exit (KeepGlDrivers.cpp), so the
# sanitizer runtime is no longer the first library of each test program. The runtime's watch on
# __tls_get_addr misreads a thread-local block that lands 16 bytes into a page and makes the leak
# checker crash at exit now and then (DynamicTlsBlock.cpp); without it the blocks are still heap
# memory reached from each thread's block vector, so leaks through them are still found.
export LD_PRELOAD="$build/keep-gl-drivers.so"
export ASAN_OPTIONS="use_sigaltstack=0:verify_asan_link_order=0:intercept_tls_get_addr=0:detect_leaks=1:abort_on_error=0:halt_on_error=1:exitcode=23"
export LSAN_OPTIONS="suppressions=$suppressions/leaks.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export POCL_CACHE_DIR="$build/pocl-cache"
mkdir -p "$POCL_CACHE_DIR"

# The options above must keep the leak checker alive past a thread-local block 16 bytes into a page.
c++ -std=c++17 -O1 -fPIC -shared $flags -DCORVANE_TLS_LIBRARY -o "$build/dynamic-tls-block.so" \
  "$suppressions/DynamicTlsBlock.cpp"
c++ -std=c++17 -O1 $flags -o "$build/dynamic-tls-block" "$suppressions/DynamicTlsBlock.cpp"
if ! GLIBC_TUNABLES=glibc.rtld.optional_static_tls=0 \
  ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=0:thread_local_quarantine_size_kb=0" \
  "$build/dynamic-tls-block" "$build/dynamic-tls-block.so"; then
  echo "sanitizers: the leak checker does not survive a thread-local block 16 bytes into a page" >&2
  exit 1
fi

cd "$build"
status=0
# Nothing runs twice: a case that fails once fails the run. CTest lists each program's cases (gtest
# discovery) in this environment, so the listing runs under the same sanitizer options as the cases.
ctest --output-on-failure --parallel "$jobs" --timeout 1800 "$@" || status=$?
finished=$(date +%s)
echo "sanitizers: build $((built - started)) s, tests $((finished - built)) s, status $status"
exit "$status"
