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
# run), a function setup_NAME when the case needs files made first, and a function check_NAME
# when the run leaves something to look at or to undo; both run in the data folder, setup_NAME
# before the case's time starts. check_NAME prints what it found (shown beside the verdict) and
# fails when the run broke it.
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

# Cases that need more than a scene: data files the run must refuse to read or write through.
mix_kernel=src_cl/desktop/videoProc/mixKernel.cl
cascade=media/common/facedetect/haarcascade_frontalface_alt.xml
particle_lod=media/desktop/qxe_benchmarkdata/data/particle.lod
extra_cases=(
  "kernel_fifo|-1|FAILED|path '$mix_kernel' refused: not a regular file|hostile_short.scene"
  "kernel_link|-1|FAILED|path '$mix_kernel' refused: a link leads outside the data folder|hostile_short.scene"
  "cascade_fifo|-1|FAILED|path '$cascade' refused: not a regular file|+cl_peskar"
  "cascade_link|-1|FAILED|path '$cascade' refused: a link leads outside the data folder|+cl_peskar"
  "lod_link|-1|OK||+cl_zarvex --set itercount=1 --set warmup=false --size 320x180"
  "held_build_lock|5000|CANCELLED||hostile_short.scene"
  "kernel_huge|-1|FAILED|bytes one run may keep|hostile_short.scene"
  "cascade_huge|-1|FAILED|more than the 8388608 it may have|+cl_peskar"
  "timers_fifo|-1|OK||hostile_short.scene"
  "timers_link|-1|OK||hostile_short.scene"
)
outside="$work/outside"
mkdir -p "$outside"

# The file moved aside, a FIFO or a link to a copy outside the data folder in its place; put back
# by restore.
fifo_at() { mv "$1" "$outside/kept"; mkfifo "$1"; }
link_outside() { cp "$1" "$outside/$(basename "$1")"; mv "$1" "$outside/kept"; ln -s "$outside/$(basename "$1")" "$1"; }
restore() { rm -f "$1"; mv "$outside/kept" "$1"; }
setup_kernel_fifo() { fifo_at "$mix_kernel"; }
check_kernel_fifo() { restore "$mix_kernel"; }
setup_kernel_link() { link_outside "$mix_kernel"; }
check_kernel_link() { restore "$mix_kernel"; }
peskar_data() {
  mkdir -p media/common/facedetect
  cp "$build/bundle/data/cvx/media/common/facedetect/"* media/common/facedetect/
}
setup_cascade_fifo() { peskar_data; fifo_at "$cascade"; }
check_cascade_fifo() { restore "$cascade"; }
setup_cascade_link() { link_outside "$cascade"; }
check_cascade_link() { restore "$cascade"; }
# A data file grown to 1 GiB without taking the disk (sparse): refused on its size before a byte
# is read.
huge_at() { cp "$1" "$outside/kept"; truncate -s 1G "$1"; }
setup_kernel_huge() { huge_at "$mix_kernel"; }
check_kernel_huge() { restore "$mix_kernel"; }
setup_cascade_huge() { peskar_data; huge_at "$cascade"; }
check_cascade_huge() { restore "$cascade"; }
# The video test adds its decoding times to timers.txt in the run's write folder: a FIFO there must
# not hold the run, a link there must not lead its write outside.
timers="$work/out/timers.txt"
setup_timers_fifo() { mkdir -p "$work/out"; rm -f "$timers"; mkfifo "$timers"; }
check_timers_fifo() {
  [ -p "$timers" ] || { echo "the FIFO was replaced"; return 1; }
  rm -f "$timers"
  echo "FIFO left alone"
}
setup_timers_link() {
  mkdir -p "$work/out"
  rm -f "$timers"
  echo "the user's own file" >"$outside/timers.txt"
  ln -s "$outside/timers.txt" "$timers"
}
check_timers_link() {
  [ "$(cat "$outside/timers.txt")" = "the user's own file" ] || { echo "the file outside was written"; return 1; }
  rm -f "$timers"
  echo "file outside untouched"
}
# The path tracer's data set (hard links where the file system allows; the level-of-detail lists
# copied, being what a run writes), one untimed run to fill the kernel cache, then the list a run
# writes for its particles a link to a file of the user's outside the data folder.
setup_lod_link() {
  local folder
  for folder in src_cl/desktop/rt_qxe src_gl/common/common media/desktop/qxe_benchmarkdata; do
    mkdir -p "$(dirname "$folder")"
    cp -al "$build/bundle/data/cvx/$folder" "$folder" 2>/dev/null || cp -r "$build/bundle/data/cvx/$folder" "$folder"
  done
  find media/desktop/qxe_benchmarkdata -name '*.lod' -exec cp --remove-destination \
    "$build/bundle/data/cvx/{}" {} \;
  "$build/bin/cvx_run" "$build/plugins/cl_zarvex.so" --data "$data/" --out "$work/out" --set itercount=1 \
    --set warmup=false --size 320x180 >"$work/warm_zarvex.log" 2>&1 \
    || { tail -20 "$work/warm_zarvex.log" >&2; bench_fail "the path tracer did not run"; }
  rm -f "$particle_lod"
  echo "the user's own file" >"$outside/particle.lod"
  ln -s "$outside/particle.lod" "$particle_lod"
}
check_lod_link() {
  [ "$(cat "$outside/particle.lod")" = "the user's own file" ] || { echo "the file outside was written"; return 1; }
  [ -f "$particle_lod" ] && [ ! -L "$particle_lod" ] || { echo "no list written in the link's place"; return 1; }
  echo "file outside untouched, list written in the link's place"
}

# Another process holds the kernel cache's build lock for the whole case, as one stopped in the
# middle of its build would: the run waits for it in its first program build and must hear its
# cancel there. The holder is a shell that took the lock and became a sleep.
build_lock="$POCL_CACHE_DIR/corvane-build.lock"
setup_held_build_lock() {
  (exec 9>"$build_lock" && flock -x 9 && exec sleep "$kill_after") &
  echo $! >"$work/held_build_lock.pid"
  local tries=0
  while flock -n -s "$build_lock" true; do
    tries=$((tries + 1))
    [ "$tries" -lt 200 ] || bench_fail "the build lock was not taken"
    sleep 0.05
  done
}
check_held_build_lock() {
  local holder
  holder="$(cat "$work/held_build_lock.pid")"
  kill -0 "$holder" 2>/dev/null || { echo "the holder let the lock go during the run"; return 1; }
  kill "$holder"
  wait "$holder" 2>/dev/null || true
  echo "the lock held to the end"
}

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
  local wall=$((end - start)) status error peak_kb returned="-" exited="-" verdict="ok" found=""
  if declare -F "check_$name" >/dev/null; then
    found="$(cd "$data" && "check_$name")" || verdict="$found"
  fi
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
  local shown="$verdict"
  [ "$verdict" != ok ] || shown="ok${found:+ ($found)}"
  printf "%-22s %-10s %9s %8s %10s %10s %12s  %s\n" "$name" "$status" \
    "$(awk -v k="$peak_kb" 'BEGIN { printf "%.1f", k / 1024 }')" "$(awk -v m="$wall" 'BEGIN { printf "%.2f", m / 1000 }')" \
    "$returned" "$exited" "$(cat "$work/$name.bytes")" "$shown"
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
