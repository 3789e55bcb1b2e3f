#!/usr/bin/env bash
# Hostile input run end to end: every case of tools/fuzz's case writer (the scenes and media the
# video-compositions test's hostile tests use, the ones found by hand, and RANDOM more drawn from
# SEED) goes through cvx_run, each in a process of its own. Prints per case the status it ended
# with, the peak memory of the cvx_run process (its VmHWM, from /usr/bin/time), the wall time, what
# it wrote to standard output, and for a cancelled case the time from the cancel to the test's
# return and to the process's end. A case passes when it ends as expected within 60 s below 1 GB,
# and a cancelled one within 5 s of the cancel; the script ends with status 1 when one does not.
# Usage: tools/bench/hostile.sh [BUILD_DIR] [RANDOM] [SEED]   (default: build, 8 random cases,
# seed 1; needs cvx_run, cl_morlund and corvane_hostile_cases built there)
#
# More cases: a line NAME|CANCEL_MS|EXPECTED|TEXT|SCENE in extra_cases below (the case writer's
# form; SCENE below media/desktop/videoProc, or "PLUGIN ARG..." after a "+" for another plug-in
# run), and a function setup_NAME when the case needs files made first (run in the data folder).
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup hostile.sh "${1:-}"
random="${2:-8}"
seed="${3:-1}"
bench_require bin/cvx_run bin/corvane_hostile_cases plugins/cl_morlund.so bundle/data/cvx/src_cl/common
bench_install time test -x /usr/bin/time
bench_display
bench_kernel_cache

run_limit=60
memory_limit=1000000000
cancel_limit=5000
kill_after=120

# Cases that need more than a scene; none yet.
extra_cases=()

data="$work/data"
for folder in src_cl/common src_cl/desktop/videoProc src_gl/common media/desktop/videoProc; do
  mkdir -p "$data/$folder"
  cp -r "$build/bundle/data/cvx/$folder/." "$data/$folder/"
done
"$build/bin/corvane_hostile_cases" "$data" --random "$random" --seed "$seed" >"$work/cases"
for line in "${extra_cases[@]}"; do
  echo "$line" >>"$work/cases"
done
mkdir -p "$work/out"

# The cases share one kernel cache: the runtime compiles every program into it once, here.
"$build/bin/cvx_run" "$build/plugins/cl_morlund.so" --data "$data/" --out "$work/out" \
  --set scene=hostile_short.scene --set warmup=false >"$work/warm.log" 2>&1 \
  || { tail -20 "$work/warm.log" >&2; bench_fail "the short scene did not run"; } # untimed: fills the kernel cache

milliseconds() { echo $(($(date +%s%N) / 1000000)); }

# run_case NAME CANCEL_MS EXPECTED TEXT SCENE: one line of the table; returns 1 when the case broke
# a bound or ended otherwise than expected.
run_case() {
  local name="$1" cancel="$2" expected="$3" text="$4" scene="$5"
  local result="$work/$name.json" args
  if declare -F "setup_$name" >/dev/null; then (cd "$data" && "setup_$name"); fi
  if [[ "$scene" == +* ]]; then
    read -r -a args <<<"${scene#+}"
    args=("$build/plugins/${args[0]}.so" --data "$data/" "${args[@]:1}")
  else
    args=("$build/plugins/cl_morlund.so" --data "$data/" --set "scene=$scene" --set warmup=false)
  fi
  [ "$cancel" -lt 0 ] || args+=(--cancel-after "$cancel")
  rm -f "$result" "$work/$name.memory"
  local start end
  start="$(milliseconds)"
  (timeout -s KILL "$kill_after" /usr/bin/time -f %M -o "$work/$name.memory" \
    "$build/bin/cvx_run" "${args[@]}" --out "$work/out" --result "$result" 2>"$work/$name.err" </dev/null || true) \
    | wc -c >"$work/$name.bytes"
  end="$(milliseconds)"
  local wall=$((end - start)) status error peak_kb returned="-" exited="-" verdict="ok"
  status="$(sed -n 's/.*"status": "\([A-Z]*\)".*/\1/p' "$result" 2>/dev/null | head -1)"
  error="$(sed -n 's/.*"error_string": "\(.*\)",*$/\1/p' "$result" 2>/dev/null | head -1)"
  peak_kb="$(grep -Eo '^[0-9]+$' "$work/$name.memory" 2>/dev/null | tail -1 || true)"
  [ -n "$status" ] || status="none"
  [ -n "$peak_kb" ] || { peak_kb=0; status="killed"; }
  local cancel_line
  cancel_line="$(sed -n 's/^cvx_run: cancel set \([0-9]*\) ms after the start; the test returned \([0-9]*\) ms after it$/\1 \2/p' "$work/$name.err")"
  if [ -n "$cancel_line" ]; then
    read -r set_at returned <<<"$cancel_line"
    exited=$((wall - set_at))
    [ "$exited" -le "$cancel_limit" ] || verdict="cancel took $exited ms"
  fi
  [ "$expected" = ANY ] || [[ " $expected " == *" $status "* ]] || verdict="ended $status, expected $expected"
  if [ "$status" = FAILED ] && [ -n "$text" ] && [[ "$error" != *"$text"* ]]; then
    verdict="error '$error' lacks '$text'"
  fi
  [ "$wall" -le $((run_limit * 1000)) ] || verdict="took $wall ms"
  [ $((peak_kb * 1024)) -lt "$memory_limit" ] || verdict="peak $((peak_kb / 1024)) MiB"
  printf "%-22s %-10s %9s %8s %10s %10s %12s  %s\n" "$name" "$status" \
    "$(awk -v k="$peak_kb" 'BEGIN { printf "%.1f", k / 1024 }')" "$(awk -v m="$wall" 'BEGIN { printf "%.2f", m / 1000 }')" \
    "$returned" "$exited" "$(cat "$work/$name.bytes")" "$verdict"
  [ "$verdict" = ok ]
}

bench_machine
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-22s %-10s %9s %8s %10s %10s %12s  %s\n" case status "peak MiB" "wall s" "cancel→ret" \
  "cancel→end" "stdout bytes" verdict
printf "%-22s %-10s %9s %8s %10s %10s %12s\n" "" "" "" "" "ms" "ms" ""
broken=0
while IFS='|' read -r name cancel expected text scene; do
  run_case "$name" "$cancel" "$expected" "$text" "$scene" || broken=$((broken + 1))
done <"$work/cases"
echo
echo "load average (1, 5, 15 minutes) before $load_before, after $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$broken case(s) outside their bounds (${run_limit} s, $((memory_limit / 1000000)) MB, a cancel ${cancel_limit} ms) or ending otherwise than expected"
[ "$broken" -eq 0 ]
