#!/bin/sh
# Runs a test program in a home folder of its own below $HOME. CTest runs every case
# as its own process, in parallel, so settings and per-user folders are never shared.
# Every process started costs time on each of the suite's cases: the folders are made by
# one mkdir, named after this shell's process id, which no running case shares (a folder
# left behind by a killed case of the same id is passed over for the next name).
base="${HOME:-/tmp}"
[ -d "$base" ] || mkdir -p "$base" || exit 1
n=0
until mkdir -m 700 "$base/case-$$-$n" "$base/case-$$-$n/run" 2>/dev/null; do
  n=$((n + 1))
  [ "$n" -lt 100 ] || { echo "isolated-home: cannot make a home below $base" >&2; exit 1; }
done
home="$base/case-$$-$n"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" "$@"
status=$?
rm -rf "$home"
exit $status
