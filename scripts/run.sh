#!/usr/bin/env bash
# Sets the machine up, builds Corvane and runs one test plug-in end to end with
# cvx_run (on the X display, or on a virtual one when there is none), printing
# its result JSON. Usage: bash scripts/run.sh [cl_vesk|cl_tollek|cl_morlund] [cvx_run options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"
plugin="${1:-cl_vesk}"
shift || true

bash "$root/scripts/setup.sh" >&2
bash "$root/scripts/build.sh" >&2

library="$build/plugins/$plugin.so"
[ -f "$library" ] || { echo "run: no plug-in $library" >&2; exit 1; }

source "$root/scripts/display.sh"
start_virtual_display

out="$build/output/$plugin"
mkdir -p "$out"
export POCL_CACHE_DIR="$build/pocl-cache"
# Start from the plug-in's shipped descriptor when it has one: its raw_config (a scene, say) as the host
# would pass it.
shipped="$root/qtuimodule/common/resources/tests/$plugin.json"
descriptor=()
[ -f "$shipped" ] && descriptor=(--descriptor "$shipped")
"$build/bin/cvx_run" "$library" "${descriptor[@]}" --data "$build/bundle/data/cvx" --out "$out" "$@"
