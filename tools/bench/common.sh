# Sourced by the benchmark scripts: the steps each takes before it measures.
#   bench_setup NAME [BUILD_DIR]   root (the sources), build (BUILD_DIR, else CORVANE_BUILD_DIR, else
#                                  build beside the sources) and work (a folder removed at exit, the
#                                  current folder from then on)
#   bench_require FILE...          stops unless each file exists below the build folder
#   bench_install PACKAGE CHECK... installs the Debian package when the check command fails (after
#                                  bench_setup: its log goes to the work folder)
#   bench_display                  a virtual display when DISPLAY is unset, stopped at exit
#   bench_kernel_cache             POCL_CACHE_DIR: an empty kernel cache folder in the work folder,
#                                  whatever the caller's environment names (never the suite's
#                                  build/pocl-cache: what the tests leave there is not what a
#                                  fresh cache gives); a script that measures warm figures warms it
#                                  with one untimed run first
#   bench_machine                  "machine: <CPU model>, <N> threads, load <1-minute load>"
#   bench_gauss_scenes DATA FRAMES RADIUS...   the Gaussian bench scenes (below)
#   bench_run_plugin NAME DATA ARG...  runs plug-in NAME through cvx_run on the data folder DATA; its
#                                  log goes to $work/NAME.log, its result to $work/NAME.json; stops
#                                  unless it ran and finished OK
#   bench_json_number KEY FILE     the first number of KEY in a result file
#   bench_start_server DIR ACCOUNTS BUNDLE [PREFIX...]  corvane_server (after the command PREFIX, e.g.
#                                  taskset) on 127.0.0.1 with its files in DIR, the accounts file
#                                  ACCOUNTS and the bundle BUNDLE; sets server_pid, http and https once
#                                  it listens; stopped at exit before the work folder goes
#   bench_stop_servers [PID...]    stops those servers (every one started, when none is named)
bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$bench_root/scripts/display.sh"
bench_name="bench"

bench_fail() {
  echo "$bench_name: $*" >&2
  exit 1
}

bench_setup() {
  bench_name="$1"
  root="$bench_root"
  local folder="${2:-${CORVANE_BUILD_DIR:-$root/build}}"
  [ -d "$folder" ] || bench_fail "no build folder $folder"
  build="$(cd "$folder" && pwd)"
  work="$(mktemp -d)"
  # A server stops before its work folder goes.
  add_exit_trap bench_stop_servers
  add_exit_trap 'rm -rf "$work"'
  # The plug-ins run in the work folder: what one might leave in its current folder goes with it
  # instead of landing where the script was started.
  cd "$work"
}

bench_require() {
  local file
  for file in "$@"; do
    [ -e "$build/$file" ] || bench_fail "$build/$file is missing; build it first"
  done
}

bench_install() {
  local package="$1"
  shift
  "$@" >/dev/null 2>&1 && return 0
  echo "$bench_name: installing $package (for the benchmarks only)" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "$package" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log" >&2; bench_fail "cannot install $package"; }
}

bench_display() {
  start_virtual_display
}

bench_kernel_cache() {
  export POCL_CACHE_DIR="$work/pocl-cache"
  rm -rf "$POCL_CACHE_DIR"
  mkdir -p "$POCL_CACHE_DIR"
}

bench_run_plugin() {
  local name="$1" data="$2"
  shift 2
  "$build/bin/cvx_run" "$build/plugins/$name.so" --data "$data" --out "$work" \
    --result "$work/$name.json" "$@" >"$work/$name.log" 2>&1 \
    || { cat "$work/$name.log" >&2; bench_fail "$name did not run"; }
  grep -q '"status": "OK"' "$work/$name.json" \
    || { cat "$work/$name.json" >&2; bench_fail "$name did not finish OK"; }
}

bench_server_pids=()

bench_start_server() {
  local dir="$1" accounts="$2" bundle="$3" _
  shift 3
  mkdir -p "$dir/stream"
  "$@" "$build/bin/corvane_server" --address=127.0.0.1 --http-port=0 --https-port=0 \
    --port-file="$dir/ports" --bundle="$bundle" --work-dir="$dir/stream" --accounts="$accounts" \
    --certificate="$build/certs/server.pem" --private-key="$build/certs/server.key" >"$dir/server.log" 2>&1 &
  server_pid=$!
  bench_server_pids+=("$server_pid")
  # The port file is written whole once the server listens; a large accounts file takes a while.
  for _ in $(seq 1 3000); do
    grep -q '^https=' "$dir/ports" 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$dir/server.log" >&2; bench_fail "the server ended during start-up"; }
    sleep 0.1
  done
  http="$(sed -n 's/^http=//p' "$dir/ports" 2>/dev/null)"
  https="$(sed -n 's/^https=//p' "$dir/ports" 2>/dev/null)"
  [ -n "$http" ] && [ -n "$https" ] || bench_fail "the server did not start"
}

bench_stop_servers() {
  local p left=()
  [ $# -gt 0 ] || set -- "${bench_server_pids[@]}"
  for p in "$@"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  # A stopped server's id may come to another process: it is forgotten.
  for p in "${bench_server_pids[@]}"; do
    [[ " $* " == *" $p "* ]] || left+=("$p")
  done
  bench_server_pids=("${left[@]}")
}

bench_json_number() { sed -n "s/.*\"$1\": \([-0-9.e+]*\).*/\1/p" "$2" | head -1; }

bench_machine() {
  echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) threads, load $(cut -d' ' -f1 /proc/loadavg)"
}

# bench_gauss_scenes DATA FRAMES RADIUS...: a copy of the build's data folder at DATA with the bench
# frame (the first frame of the generated video, as RGBA; needs python3-opencv) and, per radius, a
# scene bench_gauss_<radius>.scene of one Gaussian node on it, one pass per frame.
bench_gauss_scenes() {
  local data="$1" frames="$2" r
  shift 2
  cp -r "$build/bundle/data/cvx" "$data"
  local scenes="$data/media/desktop/videoProc"
  /usr/bin/python3 - "$scenes/videoProc.ogv" "$scenes/bench_frame.png" <<'PY'
import sys, cv2
ok, frame = cv2.VideoCapture(sys.argv[1]).read()
if not ok:
    sys.exit("cannot read a frame of " + sys.argv[1])
cv2.imwrite(sys.argv[2], cv2.cvtColor(frame, cv2.COLOR_BGR2BGRA))
PY
  for r in "$@"; do
    cat > "$scenes/bench_gauss_$r.scene" <<SCENE
#setVariable \$frameCount $frames
#setVariable \$passCount 1
#setVariable \$queueCount 1
#setVariable \$preFrame 0
#setVariable \$frameId #createAttribute "valueAttribute" "float"
#setVariable \$passId #createAttribute "valueAttribute" "int"
#setVariable \$queue #createAttribute "valueAttribute" "int"
#setVariable \$frame #createAttribute "imageAttribute" 1280 720
#setAttributeValue \$frame "media/desktop/videoProc/bench_frame.png"
#setVariable \$resultImage #createAttribute "imageAttribute" 1280 720
#setVariable \$radius #createAttribute "valueAttribute" "int"
#setAttributeValue \$radius $r
#setVariable \$rootNode #createNode "gaussFilter"
#setNodeAttribute \$rootNode 0 \$frame
#setNodeAttribute \$rootNode 1 \$resultImage
#setNodeAttribute \$rootNode 2 \$radius
#setNodeAttribute \$rootNode 3 \$queue
#setVariable \$prePass { }
SCENE
  done
}
