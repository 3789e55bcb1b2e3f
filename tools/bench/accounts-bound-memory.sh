#!/usr/bin/env bash
# The server's peak memory when its accounts file is at its bound (256 MiB): writes an accounts
# file as the server writes one (accounts of realistic names, salts and hashes, then their
# sessions) to exactly the bound, starts corvane_server on it, and once the server listens prints
# the file's size, the server's peak resident memory (VmHWM) and what it holds then (VmRSS), beside
# those of a server started on no accounts file. Uses the programs of a built tree:
#   CORVANE_BUILD_DIR  build folder (default build beside the sources)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup accounts-bound-memory.sh
bench_require bin/corvane_server
bound=$((256 * 1024 * 1024))

# Accounts, then sessions, as the server's own JSON (one space of indent per level), padded with
# spaces at the end to exactly the bound.
/usr/bin/python3 - "$work/accounts.json" "$bound" <<'PY'
import hashlib, sys
path, bound = sys.argv[1], int(sys.argv[2])
def account(i):
    h = hashlib.sha256(str(i).encode()).hexdigest()
    return ('  {\n   "email" : "user%07d@example.org",\n   "hash" : "%s",\n   "iterations" : 100000,\n'
            '   "salt" : "%s",\n   "user" : "user%07d"\n  }' % (i, h, h[:32], i))
def session(i):
    return '  {\n   "token_sha256" : "%s",\n   "user" : "user%07d"\n  }' % (hashlib.sha256(b"t%d" % i).hexdigest(), i)
end = '\n ]\n}\n'
with open(path, "w") as out:
    size = out.write('{\n "accounts" : [\n')
    accounts = 0
    # Three quarters accounts, the rest their sessions.
    while size < bound * 3 // 4:
        size += out.write((",\n" if accounts else "") + account(accounts))
        accounts += 1
    size += out.write('\n ],\n "sessions" : [\n')
    sessions = 0
    while size + 200 + len(end) < bound:
        size += out.write((",\n" if sessions else "") + session(sessions % accounts))
        sessions += 1
    size += out.write(end)
    out.write(" " * (bound - size))
print("accounts %d, sessions %d" % (accounts, sessions), file=sys.stderr)
PY

# Starts the server on the accounts file; prints its peak and resident memory in MiB once it listens.
measure() {
  local accounts="$1" dir="$work/run-$2"
  mkdir -p "$dir/bundle"
  bench_start_server "$dir" "$accounts" "$dir/bundle"
  local peak resident
  peak="$(awk '/^VmHWM:/ { print $2 }' "/proc/$server_pid/status")"
  resident="$(awk '/^VmRSS:/ { print $2 }' "/proc/$server_pid/status")"
  bench_stop_servers "$server_pid"
  awk -v p="$peak" -v r="$resident" 'BEGIN { printf "%10.1f %12.1f", p / 1024, r / 1024 }'
}

bench_machine
printf "%-22s %10s %10s %12s\n" "accounts file" "MiB" "peak MiB" "resident MiB"
printf "%-22s %10s %s\n" "none" "-" "$(measure "$work/none.json" none)"
printf "%-22s %10.1f %s\n" "at the bound" "$(awk -v s="$(stat -c %s "$work/accounts.json")" 'BEGIN { print s / 1048576 }')" \
  "$(measure "$work/accounts.json" bound)"
