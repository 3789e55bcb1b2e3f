#!/usr/bin/env bash
# What the CTest cases matching REGEX cost, each run alone in a process of its own as CTest runs it,
# one after another: first with one empty kernel cache folder shared by all of them (as on CI, where
# the first case to enqueue a kernel compiles it), then again with that folder warm. Prints, per case
# and in total, the wall and CPU (user+sys) seconds of each round, with the machine and the load.
# A case that fails is named, and the script ends failing after the second round.
#   bash tools/bench/test-cpu.sh REGEX [BUILD_DIR]   e.g. bash tools/bench/test-cpu.sh 'Morlund|Gauss'
set -euo pipefail
source "$(dirname "$0")/common.sh"
regex="${1:?usage: test-cpu.sh REGEX [BUILD_DIR]}"
bench_setup test-cpu.sh "${2:-}"
bench_display
bench_kernel_cache

# One line a case: its name, then its command (the CTest environment, with the kernel cache this
# script chose) and its working folder, tab-separated.
(cd "$build" && ctest --show-only=json-v1 -R "$regex") >"$work/tests.json"
/usr/bin/python3 - "$work/tests.json" "$POCL_CACHE_DIR" >"$work/cases" <<'PY'
import json, sys
cache = sys.argv[2]
for test in json.load(open(sys.argv[1]))["tests"]:
    command = ["POCL_CACHE_DIR=" + cache if part.startswith("POCL_CACHE_DIR=") else part
               for part in test["command"]]
    folder = next((p["value"] for p in test.get("properties", []) if p["name"] == "WORKING_DIRECTORY"), ".")
    print(test["name"], folder, "\x1f".join(command), sep="\t")
PY
[ -s "$work/cases" ] || bench_fail "no test matches $regex"

echo "test-cpu: $(wc -l <"$work/cases") cases matching '$regex'"
echo "$(bench_machine)"
failed=0
for round in cold warm; do
  echo "$round kernel cache (load $(cut -d' ' -f1 /proc/loadavg)): wall s, cpu s, case"
  : >"$work/$round"
  while IFS=$'\t' read -r name folder command; do
    IFS=$'\x1f' read -r -a argv <<<"$command"
    if ! (cd "$folder" && /usr/bin/time -o "$work/time" -f '%e %U %S' "${argv[@]}" >"$work/log" 2>&1); then
      echo "FAILED $name" >&2
      failed=1
    fi
    read -r wall user sys < <(tail -n 1 "$work/time")
    cpu="$(echo "$user + $sys" | bc)"
    printf '%8.2f %8.2f  %s\n' "$wall" "$cpu" "$name" | tee -a "$work/$round"
  done <"$work/cases"
  awk -v round="$round" '{ wall += $1; cpu += $2 } END { printf "%s total: %.1f s wall, %.1f s cpu\n", round, wall, cpu }' \
    "$work/$round"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$failed"
