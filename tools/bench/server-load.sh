#!/usr/bin/env bash
# Loads corvane_server on 127.0.0.1 and prints what it held: 100 simultaneous downloads of the
# stream file, a normal request beside 40 slow clients, 2 000 /client handshakes, normal /sync and
# /client requests while 130 slow clients from one address reconnect whenever cut (60 s), ten
# normal /sync requests while 150 slow clients over 5 addresses and then 400 over 10 reconnect
# whenever cut, ten /client handshakes beside 160 idle TLS connections over 5 addresses, the right
# password from one address after 50 wrong ones from another; then the server's peak memory.
# Loopback only; every step is bounded in time. Uses the programs of a built tree:
#   CORVANE_BUILD_DIR  build folder (default build beside the sources)
set -euo pipefail
source "$(dirname "$0")/common.sh"
pid=""
stop_server() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
}
# The server stops before its work folder goes.
add_exit_trap stop_server
bench_setup server-load.sh
server="$build/bin/corvane_server"
load="$build/bin/corvane_server_load"
bench_require bin/corvane_server bin/corvane_server_load

# A bundle of a 4 MiB picture-like (stored plain) file and a few texts.
mkdir -p "$work/bundle/data" "$work/stream"
head -c 4194304 /dev/urandom >"$work/bundle/data/noise.png"
for i in 1 2 3; do
  seq 1 20000 >"$work/bundle/data/text$i.txt"
done

"$server" --address=127.0.0.1 --http-port=0 --https-port=0 --port-file="$work/ports" \
  --bundle="$work/bundle" --work-dir="$work/stream" --accounts="$work/accounts.json" \
  --certificate="$build/certs/server.pem" --private-key="$build/certs/server.key" >"$work/server.log" 2>&1 &
pid=$!
for _ in $(seq 1 600); do
  [ -s "$work/ports" ] && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
  sleep 0.1
done
http="$(sed -n 's/^http=//p' "$work/ports")"
https="$(sed -n 's/^https=//p' "$work/ports")"
[ -n "$http" ] && [ -n "$https" ] || { echo "server-load: the server did not start" >&2; exit 1; }

status=0
started=$(date +%s.%N)
timeout 300 "$load" downloads "$http" 100 || status=1
timeout 120 "$load" slow "$http" 40 || status=1
timeout 600 "$load" client "$https" 2000 "$build/certs/ca.pem" || status=1
timeout 180 "$load" crowd "$http" "$https" 130 60 "$build/certs/ca.pem" || status=1
timeout 120 "$load" spread "$http" 150 5 || status=1
timeout 120 "$load" spread "$http" 400 10 || status=1
timeout 120 "$load" idle-tls "$https" 160 5 "$build/certs/ca.pem" || status=1
timeout 300 "$load" lockout "$https" 50 "$build/certs/ca.pem" || status=1
finished=$(date +%s.%N)
peak="$(awk '/^VmHWM/ {print $2 " " $3}' "/proc/$pid/status")"
echo "server peak memory: $peak; whole run $(awk -v a="$started" -v b="$finished" 'BEGIN {printf "%.1f", b - a}') s"
exit "$status"
