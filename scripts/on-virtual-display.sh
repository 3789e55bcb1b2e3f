#!/usr/bin/env bash
# Runs a command on a virtual display of its own, of the size given, under the window
# manager, whatever display the caller has: a test of a small screen beside the suite's, or a
# whole benchmark run whose window must keep the focus while other tests open windows.
#   bash scripts/on-virtual-display.sh 1024x600 <command> [arguments...]
set -euo pipefail
size="$1"
shift
source "$(dirname "$0")/display.sh"
unset DISPLAY
start_virtual_display /dev/null "$size"
status=0
"$@" || status=$?
exit "$status"
