#!/usr/bin/env bash
# Sets the machine up, builds Corvane and runs every test with CTest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

source "$root/scripts/display.sh"
if [ -z "${DISPLAY:-}" ]; then
  mkdir -p "$build"
  start_virtual_display "$build/xvfb.log"
  echo "test: virtual display $DISPLAY"
fi

export POCL_CACHE_DIR="$build/pocl-cache"
mkdir -p "$POCL_CACHE_DIR"
cd "$build"
status=0
ctest --output-on-failure --parallel "$(nproc)" --timeout 900 "$@" || status=$?
if [ "$status" -ne 0 ]; then
  # PoCL 3.1 can fail a build when two processes compile the same program into a cold kernel
  # cache at once (PoCL issue 1480). The failed cases run once more, one at a time; a case that
  # fails again fails the run, and the list above still shows every first failure.
  echo "test: running the failed cases again, one at a time"
  ctest --output-on-failure --rerun-failed --timeout 900 "$@"
fi
