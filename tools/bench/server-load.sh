#!/usr/bin/env bash
# Loads corvane_server on 127.0.0.1 and prints what it held: 100 simultaneous downloads of the
# stream file, a normal request beside 40 slow clients, 2 000 /client handshakes, normal /sync and
# /client requests while 130 slow clients from one address reconnect whenever cut (60 s), ten
# normal /sync requests while 150 slow clients over 5 addresses and then 400 over 10 reconnect
# whenever cut, ten /client handshakes beside 160 idle TLS connections over 5 addresses, the right
# password from one address after 50 wrong ones from another; then the server's peak memory. Then a
# second server on two cores: registrations flooding from 8 addresses for 20 s with the owner's
# login times beside them, wrong passwords for one name from 300 rotating addresses for 20 s
# (checked guesses per second) with the owner's login times, and 200 clients guessing for 20 s,
# each request from a new address, first 60 names whose free failures are spent, then ever new
# names (only the hash gate holds those back), with the owner's logins and handshakes beside them
# (answered of ten, and each one's time).
# Loopback only; every step is bounded in time. Uses the programs of a built tree:
#   CORVANE_BUILD_DIR  build folder (default build beside the sources)
#   CORVANE_SERVER_CORES  the two cores of the second server (default 0,1)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup server-load.sh
load="$build/bin/corvane_server_load"
bench_require bin/corvane_server bin/corvane_server_load

# A bundle of a 4 MiB picture-like (stored plain) file and a few texts.
mkdir -p "$work/bundle/data"
head -c 4194304 /dev/urandom >"$work/bundle/data/noise.png"
for i in 1 2 3; do
  seq 1 20000 >"$work/bundle/data/text$i.txt"
done

bench_start_server "$work/main" "$work/main/accounts.json" "$work/bundle"
pid=$server_pid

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

# A server held to two cores, for the attacks on the account store.
bench_start_server "$work/two-cores" "$work/two-cores/accounts.json" "$work/bundle" \
  taskset -c "${CORVANE_SERVER_CORES:-0,1}"
echo "load before the account attacks (server on cores ${CORVANE_SERVER_CORES:-0,1}): $(cut -d' ' -f1-3 /proc/loadavg)"
timeout 120 "$load" registrations "$https" 8 20 "$build/certs/ca.pem" || status=1
timeout 120 "$load" rotated "$https" 300 20 "$build/certs/ca.pem" || status=1
timeout 300 "$load" flood "$https" 200 60 20 "$build/certs/ca.pem" spent || status=1
timeout 120 "$load" flood "$https" 200 60 20 "$build/certs/ca.pem" fresh || status=1
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
