#!/usr/bin/env bash
# Sets the machine up, builds Corvane and runs it.
#
#   bash scripts/run.sh [--virtual-display]
#       corvane_client on the X display (or a virtual one with the flag), talking to a local
#       corvane_server that publishes build/bundle; the server stops when the program ends.
#   bash scripts/run.sh cl_<name> [cvx_run options...]
#       one test plug-in end to end through cvx_run, printing its result JSON; for example
#       bash scripts/run.sh cl_zarvex --set itercount=2 (two frames of the path tracer).
#
# In a terminal, Ctrl-C, Ctrl-\ and a closed terminal end corvane_client as its quit does, and Ctrl-C
# pressed again while it ends stops it at once; under nohup the run goes on. The server and the
# virtual display stop after it. Ctrl-C ends cvx_run at once.
#
# CORVANE_BUILD_DIR names the build folder (build/ by default). CORVANE_NO_BUILD=1 runs what that
# folder holds as it is, without setup.sh and build.sh: the tests start the script so, inside the
# build that runs them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"

# The terminal's keys this script was started with ignored (by its user's shell, before any trap of
# its own): the program keeps them ignored too.
keys_ignored=" "
for key in INT QUIT; do
  [ "$(trap -p "$key")" != "trap -- '' SIG$key" ] || keys_ignored+="$key "
done

prepare() {
  [ "${CORVANE_NO_BUILD:-}" != 1 ] || return 0
  bash "$root/scripts/setup.sh" >&2
  bash "$root/scripts/build.sh" >&2
}

run_plugin() {
  local plugin="$1"
  shift
  prepare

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
client_starting=""
port_dir=""
# The first end signal this script was told, and whether it is ending already.
told=""
ending=""

# Tells the running client an end signal, as a quit: a Ctrl-C as SIGTERM, since a second SIGINT
# would end it at once.
tell_client() {
  local signal="$1"
  [ "$signal" != INT ] || signal=TERM
  kill -"$signal" "$client_pid" 2>/dev/null || true
}

# An end signal that reaches this script. The terminal's keys reach the client too, which hears
# them itself (the script's children are in its process group, the terminal's foreground job), and
# so does a closed terminal's hang-up that a user's shell passes on to its jobs; a signal that
# reaches this script alone (kill, a logout, the hang-up of a terminal this script leads) reaches the
# client through here. The client ends as at a quit, and this script waits for it. Before the client
# runs, the script ends.
on_signal() {
  [ -n "$told" ] || told="$1"
  if [ -n "$client_pid" ]; then
    tell_client "$1"
  elif [ -z "$client_starting" ] && [ -z "$ending" ]; then
    exit $((128 + $(kill -l "$1")))
  fi
}

stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait_for_end "$server_pid" || true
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

  prepare

  source "$root/scripts/display.sh"
  # However this script ends, the server stops once the client has ended, and then the display,
  # whose start adds itself to this trap. Both run apart from the terminal (start_apart), so that
  # neither a key nor a closed terminal stops them before the client.
  trap 'ending=1; stop_server' EXIT
  for signal in HUP INT QUIT TERM; do
    trap "on_signal $signal" "$signal"
  done
  if [ "$virtual" -eq 1 ]; then
    unset DISPLAY
    start_virtual_display
    echo "run: Corvane is on the virtual display $DISPLAY; Ctrl-C ends it" >&2
  fi

  port_dir="$(mktemp -d)"
  start_apart "$build/bin/corvane_server" --address=127.0.0.1 --http-port=0 --https-port=0 \
    --port-file="$port_dir/ports" --bundle="$build/bundle"
  server_pid=$!
  local https
  https="$(wait_for_server "$port_dir/ports")"

  export POCL_CACHE_DIR="$build/pocl-cache"
  export CORVANE_SERVER_URL="https://127.0.0.1:$https/client"
  # In the background, so that the traps above run while it runs: a foreground program would hold
  # them until it had ended. There the shell starts it with Ctrl-C and Ctrl-\ ignored; it gets them
  # back, unless this script was started with them ignored.
  local keys=() key
  for key in INT QUIT; do
    case "$keys_ignored" in
      *" $key "*) ;;
      *) keys+=("$key") ;;
    esac
  done
  local start=()
  [ "${#keys[@]}" -eq 0 ] || start=(env "--default-signal=$(IFS=,; echo "${keys[*]}")")
  client_starting=1
  "${start[@]}" "$build/bin/corvane_client" &
  client_pid=$!
  # Told while it started, before it could hear: it hears so now.
  [ -z "$told" ] || tell_client "$told"
  local status=0
  wait_for_end "$client_pid" || status=$?
  client_pid=""
  [ -z "$told" ] || status=$((128 + $(kill -l "$told")))
  exit "$status"
}

case "${1:-}" in
  cl_*) run_plugin "$@" ;;
  *) run_client "$@" ;;
esac
