#!/usr/bin/env bash
# What each CTest case whose name matches PATTERN costs: every case alone, by CTest's own command
# line (its launcher, its fresh home), one after another in CTest's order; first all with one empty
# kernel cache folder shared by them as the suite shares build/pocl-cache, then all again with that
# folder warm. Prints per case and cache state the wall seconds and the CPU seconds (user + system,
# its display and children included) and whether it passed, then the totals, with the machine and
# the load before and after. Run it pinned (taskset -c 0,1 ...) to see two cores' figures.
#   bash tools/bench/case-cost.sh PATTERN [BUILD_DIR]     e.g. bash tools/bench/case-cost.sh '^MainWindowRun\.'
set -euo pipefail
source "$(dirname "$0")/common.sh"
pattern="${1:?usage: case-cost.sh PATTERN [BUILD_DIR]}"
bench_setup case-cost.sh "${2:-}"
bench_display
bench_kernel_cache
bench_machine

# One line per case: its name, then its command's words separated by tabs.
(cd "$build" && ctest --show-only=json-v1 -R "$pattern") >"$work/tests.json"
python3 - "$work/tests.json" >"$work/cases.tsv" <<'PY'
import json, sys
for test in json.load(open(sys.argv[1]))["tests"]:
    print("\t".join([test["name"]] + test["command"]))
PY
[ -s "$work/cases.tsv" ] || bench_fail "no case matches $pattern"

for state in cold warm; do
  while IFS=$'\t' read -r -a words; do
    name="${words[0]}"
    command=()
    for word in "${words[@]:1}"; do
      # The case's own cache folder setting gives way to the measured one.
      case "$word" in POCL_CACHE_DIR=*) word="POCL_CACHE_DIR=$POCL_CACHE_DIR" ;; esac
      command+=("$word")
    done
    result=passed
    (cd "$build" && /usr/bin/time -o "$work/time" -f '%e %U %S' "${command[@]}") >"$work/case.log" 2>&1 \
      || result=FAILED
    awk -v n="$name" -v s="$state" -v r="$result" \
      '{ printf "%-5s %8.2f s wall %8.2f s cpu  %s  %s\n", s, $1, $2 + $3, r, n }' "$work/time"
  done <"$work/cases.tsv" | tee -a "$work/figures"
done
awk '{ wall[$1] += $2; cpu[$1] += $5 }
     END { for (s in wall) printf "%-5s total %8.2f s wall %8.2f s cpu\n", s, wall[s], cpu[s] }' "$work/figures"
echo "$bench_name: load after $(cut -d' ' -f1-3 /proc/loadavg)"
