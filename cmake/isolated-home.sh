#!/bin/sh
# Runs a test program in a home folder of its own below $HOME. CTest runs every case
# as its own process, in parallel, so settings and per-user folders are never shared.
base="${HOME:-/tmp}"
mkdir -p "$base"
home="$(mktemp -d "$base/case-XXXXXX")" || exit 1
mkdir -m 700 "$home/run"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" "$@"
status=$?
rm -rf "$home"
exit $status
