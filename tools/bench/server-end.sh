#!/usr/bin/env bash
# Tells corvane_server SIGTERM at random moments of its first second and prints how long each took to
# end whole, and whether any ran on or left its pid file or anything in its TMPDIR. As a daemon
# (--daemon --pidfile): the process its user started until the daemon serves (from before its fork
# on), the daemon its pid file names once it serves. Then in the foreground. Two starts take turns:
# one that outlasts the first second (an 8 GiB file of zeros, which takes no room on the disk, to read,
# hash and compress) and one over within it (a few files).
#   CORVANE_BUILD_DIR  build folder (default build beside the sources)
#   CORVANE_END_TRIES  tries of each kind (default 50)
# A process that has not ended 10 s after it was told counts as running on, and is killed.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup server-end.sh
bench_require bin/corvane_server
tries="${CORVANE_END_TRIES:-50}"

mkdir -p "$work/short/data" "$work/long"
seq 1 20000 >"$work/short/data/text.txt"
head -c 300000 /dev/urandom >"$work/short/data/noise.png"
truncate -s 8G "$work/long/zeros.txt"

# Whether the process runs and is no zombie.
runs() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat="${stat##*) }"
  [ "${stat:0:1}" != Z ]
}

# Whether the process has ended (or is a zombie) within 10 s.
ends() {
  local deadline=$((${EPOCHREALTIME/./} + 10000000))
  while runs "$1"; do
    [ "${EPOCHREALTIME/./}" -lt "$deadline" ] || return 1
    sleep 0.002
  done
}

# try KIND NUMBER: one start told to end; prints a line and adds to the counts.
ran_on=0
left=0
times=()
try() {
  local kind="$1" number="$2" dir="$work/$1-$2" bundle=short moment first target daemon="" told status=0
  local ended what=""
  [ $((number % 2)) -eq 1 ] || bundle=long
  mkdir -p "$dir/tmp"
  local arguments=(--address=127.0.0.1 --http-port=0 --https-port=0 --port-file="$dir/ports"
    --bundle="$work/$bundle" --accounts="$dir/accounts.json" --certificate="$build/certs/server.pem"
    --private-key="$build/certs/server.key")
  [ "$kind" = foreground ] || arguments+=(--daemon --pidfile="$dir/pid")
  moment="$(awk -v r="$RANDOM" 'BEGIN {printf "%.3f", r / 32768}')"
  TMPDIR="$dir/tmp" "$build/bin/corvane_server" "${arguments[@]}" >"$dir/log" 2>&1 &
  first=$!
  sleep "$moment"
  told="$EPOCHREALTIME"
  # A daemon's first process ends by itself once the daemon serves (its port file written, its pid
  # file before it): a signal that reaches it as it ends is lost with it, so the daemon is told then.
  if [ "$kind" = foreground ] || { runs "$first" && [ ! -e "$dir/ports" ]; }; then
    target="the process started"
    kill -TERM "$first" 2>/dev/null || true
  else
    target="the daemon"
    ends "$first" || true
    daemon="$(cat "$dir/pid" 2>/dev/null || true)"
    if [ -n "$daemon" ]; then kill -TERM "$daemon" 2>/dev/null || true; fi
  fi
  if ! ends "$first"; then
    what=", ran on"
    kill -KILL "$first" 2>/dev/null || true
  fi
  local ended_at="$EPOCHREALTIME"
  wait "$first" || status=$?
  # The daemon, when it was the one told, or when its first process left it running.
  [ -n "$daemon" ] || daemon="$(pgrep -f -- "--port-file=$dir/ports" || true)"
  if [ -n "$daemon" ] && runs "$daemon"; then
    ends "$daemon" || {
      what=", ran on"
      kill -KILL "$daemon" 2>/dev/null || true
    }
    ended_at="$EPOCHREALTIME"
  fi
  ended="$(awk -v a="$told" -v b="$ended_at" 'BEGIN {printf "%.3f", b - a}')"
  [ -z "$what" ] || ran_on=$((ran_on + 1))
  local leftovers
  leftovers="$(ls -A "$dir/tmp" | tr '\n' ' ')"
  if [ -e "$dir/pid" ]; then leftovers="pid $leftovers"; fi
  if [ -n "$leftovers" ]; then
    what="$what, left $leftovers"
    left=$((left + 1))
  fi
  times+=("$ended")
  printf '%s %2d: %s start, told at %s s (%s), ended %s s after, status %d%s\n' "$kind" "$number" \
    "$bundle" "$moment" "$target" "$ended" "$status" "${what:-, nothing left}"
}

bench_machine
for kind in daemon foreground; do
  ran_on=0
  left=0
  times=()
  for number in $(seq 1 "$tries"); do
    try "$kind" "$number"
  done
  printf '%s: %d tries, ended after %s s at most (median %s s), %d ran on, %d left something\n' "$kind" \
    "$tries" "$(printf '%s\n' "${times[@]}" | sort -n | tail -1)" \
    "$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')" \
    "$ran_on" "$left"
done
