#!/usr/bin/env bash
# Sets the machine up, builds Corvane and runs it.
#
#   bash scripts/run.sh [--virtual-display]
#       corvane_client on the X display (or a virtual one with the flag), talking to a local
#       corvane_server that publishes build/bundle; the server stops when the program ends.
#   bash scripts/run.sh cl_<name> [cvx_run options...]
#       one test plug-in end to end through cvx_run, printing its result JSON; for example
#       bash scripts/run.sh cl_zarvex --set itercount=2 (two frames of the path tracer).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"

run_plugin() {
  local plugin="$1"
  shift
  bash "$root/scripts/setup.sh" >&2
  bash "$root/scripts/build.sh" >&2

  local library="$build/plugins/$plugin.so"
  [ -f "$library" ] || { echo "run: no plug-in $library" >&2; exit 1; }

  source "$root/scripts/display.sh"
  start_virtual_display

  local out="$build/output/$plugin"
  mkdir -p "$out"
  export POCL_CACHE_DIR="$build/pocl-cache"
  # Start from the plug-in's shipped descriptor when it has one: its raw_config (a scene, say) as
  # the host would pass it.
  local shipped="$root/qtuimodule/common/resources/tests/$plugin.json"
  local descriptor=()
  [ -f "$shipped" ] && descriptor=(--descriptor "$shipped")
  "$build/bin/cvx_run" "$library" "${descriptor[@]}" --data "$build/bundle/data/cvx" --out "$out" "$@"
}

server_pid=""
client_pid=""
port_dir=""

# Tells the client to end as its user's session would, and waits until it has: it ends as after a
# quit, its files and sockets removed. A signal that reaches this script alone (kill, a logout)
# reaches the client so too.
stop_client() {
  if [ -n "$client_pid" ]; then
    kill -"$1" "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
    client_pid=""
  fi
}

stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
  [ -z "$port_dir" ] || rm -rf "$port_dir"
}

# Waits for the server's port file; prints the HTTPS port.
wait_for_server() {
  local file="$1" _
  for _ in $(seq 1 600); do
    if [ -s "$file" ] && grep -q '^https=' "$file"; then
      sed -n 's/^https=//p' "$file"
      return 0
    fi
    kill -0 "$server_pid" 2>/dev/null || { echo "run: corvane_server ended during start-up" >&2; return 1; }
    sleep 0.1
  done
  echo "run: corvane_server did not come up" >&2
  return 1
}

run_client() {
  local virtual=0
  for arg in "$@"; do
    case "$arg" in
      --virtual-display) virtual=1 ;;
      *) echo "run: unknown option $arg (usage: run.sh [--virtual-display] | run.sh <plug-in> [options])" >&2; exit 2 ;;
    esac
  done
  if [ "$virtual" -eq 0 ] && [ -z "${DISPLAY:-}" ]; then
    echo "run: no X display (DISPLAY is not set). Run with --virtual-display to start Corvane on a" >&2
    echo "     virtual display: bash scripts/run.sh --virtual-display" >&2
    exit 1
  fi

  bash "$root/scripts/setup.sh" >&2
  bash "$root/scripts/build.sh" >&2

  source "$root/scripts/display.sh"
  # Whatever ends this script (the program, Ctrl-C, a closed terminal, a failure) ends the client as
  # a quit, then stops the server (and the display, whose start adds itself to this trap). A closed
  # terminal hangs up the server too, which ends as on SIGTERM. The client runs in the background of
  # this shell, which starts it with Ctrl-C ignored: Ctrl-C reaches it as SIGTERM.
  trap 'stop_client TERM; stop_server' EXIT
  trap 'stop_client HUP; exit 129' HUP
  trap 'stop_client TERM; exit 130' INT
  trap 'stop_client TERM; exit 143' TERM
  if [ "$virtual" -eq 1 ]; then
    unset DISPLAY
    start_virtual_display
    echo "run: Corvane is on the virtual display $DISPLAY; Ctrl-C ends it" >&2
  fi

  port_dir="$(mktemp -d)"
  "$build/bin/corvane_server" --address=127.0.0.1 --http-port=0 --https-port=0 \
    --port-file="$port_dir/ports" --bundle="$build/bundle" &
  server_pid=$!
  local https
  https="$(wait_for_server "$port_dir/ports")"

  export POCL_CACHE_DIR="$build/pocl-cache"
  export CORVANE_SERVER_URL="https://127.0.0.1:$https/client"
  # In the background, so that the traps above run while it runs: a foreground program would hold
  # them until it had ended.
  "$build/bin/corvane_client" &
  client_pid=$!
  local status=0
  wait "$client_pid" || status=$?
  client_pid=""
  exit "$status"
}

case "${1:-}" in
  cl_*) run_plugin "$@" ;;
  *) run_client "$@" ;;
esac
