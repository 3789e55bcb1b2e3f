#!/usr/bin/env bash
# Times the CI run (.ci/run: setup, build, every test) as CI meets it: a fresh clone, a fresh build
# folder and no compiler cache, on the cores given (all of them by default; CI has two). Prints the
# revision, the machine and its load before and after, and the wall time of the build, of CTest and
# of the whole run; stops with the run's last lines when it fails.
#   bash tools/bench/ci-time.sh [CORES] [REVISION]      e.g. bash tools/bench/ci-time.sh 0,1 main
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_name="ci-time"
cores="${1:-}"
revision="${2:-HEAD}"
work="$(mktemp -d)"
add_exit_trap 'rm -rf "$work"'

git clone -q "$bench_root" "$work/clone"
git -C "$work/clone" checkout -q "$revision"
cd "$work/clone"
pin=()
[ -z "$cores" ] || pin=(taskset -c "$cores")
echo "ci-time: $(git log -1 --format='%h %s' | cut -c1-100)"
echo "$(bench_machine)${cores:+, the run pinned to cores $cores}"

started=$(date +%s)
# The run starts its own virtual display, as on CI.
if ! CCACHE_DISABLE=1 "${pin[@]}" env -u DISPLAY bash .ci/run >"$work/run.log" 2>&1; then
  tail -n 60 "$work/run.log" >&2
  bench_fail "the CI run failed"
fi
ended=$(date +%s)

# The build ends where the tests' display starts; CTest gives its own time.
tests="$(sed -n 's/^Total Test time (real) = *\([0-9.]*\) sec/\1/p' "$work/run.log")"
tests="${tests:-0}"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "whole run: $((ended - started)) s; CTest: $tests s; setup and build: $((ended - started - ${tests%.*})) s"
grep -E '^(100% tests passed|[0-9]+% tests passed)' "$work/run.log" || true
