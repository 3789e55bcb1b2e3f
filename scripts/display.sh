# Sourced by the scripts: start_virtual_display [LOG] [WIDTHxHEIGHT] starts Xvfb
# (1920x1080x24 unless a size is given) on a free display number when DISPLAY is
# unset, and a window manager managing its windows as a user's desktop does; it exports
# DISPLAY and stops both when the calling script exits (added to the script's own
# exit trap, which it keeps). Both run apart from the terminal (start_apart): a Ctrl-C or a
# closed terminal ends the script's program, never its display under it.
# CORVANE_WINDOW_MANAGER picks the manager: openbox (the default, no panel), fluxbox (a toolbar
# along the bottom edge) or icewm (a taskbar along the bottom edge).
xvfb_pid=""
wm_pid=""
wm_home=""

# Adds a command to the calling shell's exit trap, after the commands it holds already.
add_exit_trap() {
  local command="$1" current
  current="$(trap -p EXIT)"
  # "trap -- '<commands>' EXIT", quoted for the shell: the commands become $3.
  eval "set -- $current"
  case "${3:-}" in
    "") trap -- "$command" EXIT ;;
    *"$command"*) ;;
    *) trap -- "$3; $command" EXIT ;;
  esac
}

# Starts a command in the background apart from the terminal: in a session of its own, which the
# terminal's keys (Ctrl-C, Ctrl-\) and its hang-up do not reach, and told to end (SIGTERM) when
# the shell that started it dies, even killed, so that it never outlives that shell. The shell stops
# it itself, after the programs that use it. A shell with job control (one a user sources this in)
# starts it as a job of its own, which those keys do not reach either.
start_apart() {
  case "$-" in
    *m*) "$@" & ;;
    *) setsid setpriv --pdeathsig TERM "$@" & ;;
  esac
}

# Waits until a child of this shell has ended, however often a trap cuts the wait short; its exit
# status.
wait_for_end() {
  local status=0
  while kill -0 "$1" 2>/dev/null; do
    wait "$1" 2>/dev/null || true
  done
  wait "$1" 2>/dev/null || status=$?
  return "$status"
}

# True while the process runs: neither gone nor ended and not yet waited for.
process_running() {
  local state
  state="$(ps -o stat= -p "$1" 2>/dev/null)" || return 1
  case "$state" in
    Z*) return 1 ;;
  esac
}

stop_virtual_display() {
  local _
  if [ -n "$wm_pid" ]; then
    kill "$wm_pid" 2>/dev/null || true
    # A test that held the manager and died before letting it go leaves it stopped: it hears the
    # end only once it runs again.
    kill -CONT "$wm_pid" 2>/dev/null || true
    # fluxbox's handler of the signal makes a round trip to the server: come during one of its
    # own, it waits for that forever. A manager that has not ended after a while is killed.
    for _ in $(seq 1 50); do
      process_running "$wm_pid" || break
      sleep 0.1
    done
    kill -KILL "$wm_pid" 2>/dev/null || true
    wait_for_end "$wm_pid" || true
    wm_pid=""
  fi
  if [ -n "$wm_home" ]; then
    rm -rf "$wm_home"
    wm_home=""
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait_for_end "$xvfb_pid" || true
    xvfb_pid=""
  fi
}

# True once a window manager has taken the display: it names its own window in the
# root window's _NET_SUPPORTING_WM_CHECK, which it sets when it manages the screen.
window_manager_ready() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id #'
}

# True once the manager's panel holds its edge: the work area it publishes is smaller than the
# screen, which is what a program sizing its windows by the usable area reads.
panel_ready() {
  local size
  size="$(xdpyinfo 2>/dev/null | sed -n 's/^ *dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1, \2/p')"
  [ -n "$size" ] || return 1
  xprop -root _NET_WORKAREA 2>/dev/null | grep -q '= ' || return 1
  ! xprop -root _NET_WORKAREA | grep -q "= 0, 0, $size\(,\|\$\)"
}

# True once openbox has run its startup command: it names its check window before it takes the
# windows already there and loses a window mapped in between, so that name is too early a sign.
openbox_ready() {
  [ -e "$wm_home/started" ]
}

# Starts the window manager CORVANE_WINDOW_MANAGER names (openbox unless set) on $DISPLAY and
# waits until it manages the screen and, with a panel, until the panel holds its edge (up to 30 s).
start_window_manager() {
  local log="$1" manager="${CORVANE_WINDOW_MANAGER:-openbox}" ready=window_manager_ready _
  # The manager keeps its settings in a home of its own, so it neither reads the user's nor
  # writes into it, and starts the same way on every display.
  wm_home="$(mktemp -d)"
  case "$manager" in
    # No session manager: nothing else of a desktop runs here.
    openbox)
      start_apart env HOME="$wm_home" openbox --sm-disable --startup "touch '$wm_home/started'" >>"$log" 2>&1
      ready=openbox_ready
      ;;
    fluxbox) start_apart env HOME="$wm_home" fluxbox >>"$log" 2>&1; ready=panel_ready ;;
    icewm) start_apart env HOME="$wm_home" icewm >>"$log" 2>&1; ready=panel_ready ;;
    *)
      echo "unknown window manager '$manager' in CORVANE_WINDOW_MANAGER (openbox, fluxbox or icewm)" >&2
      return 1
      ;;
  esac
  wm_pid=$!
  for _ in $(seq 1 300); do
    window_manager_ready && "$ready" && return 0
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "could not start $manager on $DISPLAY (see $log)" >&2
  return 1
}

# True while display :N's lock file names a running process.
display_taken() {
  local owner
  owner="$(tr -d ' ' 2>/dev/null <"/tmp/.X$1-lock")" || return 1
  [ -n "$owner" ] && kill -0 "$owner" 2>/dev/null
}

start_virtual_display() {
  [ -z "${DISPLAY:-}" ] || return 0
  local log="${1:-/dev/null}" size="${2:-1920x1080}" n
  for n in $(seq 91 120); do
    # A lock whose server is gone (killed before it could clean up) does not hold the number:
    # Xvfb takes over such a lock itself.
    display_taken "$n" && continue
    # -nolisten tcp keeps the display local; -noreset keeps its settings between clients.
    start_apart Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp -noreset >"$log" 2>&1
    xvfb_pid=$!
    # Scripts and tests start displays side by side: the display is ours once our server holds
    # its lock file (it names the server's process) and listens; a server that lost the number
    # to another exits.
    for _ in $(seq 1 100); do
      if [ -e "/tmp/.X11-unix/X$n" ] && [ "$(tr -d ' ' <"/tmp/.X$n-lock" 2>/dev/null)" = "$xvfb_pid" ]; then
        break
      fi
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null && [ "$(tr -d ' ' <"/tmp/.X$n-lock" 2>/dev/null)" = "$xvfb_pid" ]; then
      export DISPLAY=":$n"
      add_exit_trap stop_virtual_display
      start_window_manager "$log" || { stop_virtual_display; unset DISPLAY; return 1; }
      return 0
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    wait_for_end "$xvfb_pid" || true
    xvfb_pid=""
  done
  echo "could not start Xvfb" >&2
  return 1
}
