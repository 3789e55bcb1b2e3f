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
# Nothing runs twice: a case that fails once fails the run.
ctest --output-on-failure --parallel "$(nproc)" --timeout 900 "$@"
