#!/usr/bin/env bash
# Runs a command on a virtual display of its own, of the size given, under the window
# manager, whatever display the caller has: a test of a small screen beside the suite's,
# or a whole run whose window must keep the focus while other tests open windows.
#   bash scripts/on-virtual-display.sh 1024x600 <command> [arguments...]
set -euo pipefail
size="$1"
shift
source "$(dirname "$0")/display.sh"
unset DISPLAY
# Displays start one at a time: each takes the first free number, which is free until its
# server has started.
exec {start_lock}>"${TMPDIR:-/tmp}/corvane-display-start.lock"
flock "$start_lock"
start_virtual_display /dev/null "$size"
flock -u "$start_lock"
exec {start_lock}>&-
status=0
"$@" || status=$?
exit "$status"
