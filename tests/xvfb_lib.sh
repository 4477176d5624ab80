# Shared steps of the tests that drive the built program in Xvfb. Sourced
# after the caller has set `work` (its temporary folder) and defined `die`.
# The program's standard output goes to "$work/out".

xvfb_pid="" gorlax_pid=""

# Ends the program and the X server, and removes the work folder.
xvfb_cleanup() {
  [ -n "$gorlax_pid" ] && kill "$gorlax_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}

# Starts Xvfb on a free display, with a home of the test's own: the toolkit
# keeps its configuration there, and tests that run at the same time must
# not share (or half-write) it.
xvfb_start() {
  local n=91
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  export DISPLAY=":$n"
  unset WAYLAND_DISPLAY ELM_ENGINE ELM_ACCEL
  mkdir -p "$work/home"
  export HOME="$work/home"
  # -noreset: the server keeps its state (a keyboard layout set with
  # setxkbmap) when its last client leaves.
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo >/dev/null 2>&1 || die "Xvfb did not start on $DISPLAY"
}

# Waits for the program's window (gorlax_pid must be set) and puts its id
# into `wid`.
xvfb_wait_window() {
  wid=""
  for _ in $(seq 300); do
    wid="$(xdotool search --name '^Gorlax$' 2>/dev/null | head -1)"
    [ -n "$wid" ] && return 0
    kill -0 "$gorlax_pid" 2>/dev/null || die "the program ended before its window appeared"
    sleep 0.1
  done
  die "no window titled Gorlax"
}

# Fixed text in the program's output after a given line number, waited for
# up to $3 tenths of a second (default 50).
wait_for() {
  for _ in $(seq "${3:-50}"); do
    tail -n +"$2" "$work/out" | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}

# Sends the close request (helper $1) and expects the program to end with 0.
xvfb_close_window() {
  "$1" "$wid" || die "could not send the close request"
  for _ in $(seq 100); do kill -0 "$gorlax_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$gorlax_pid" 2>/dev/null && die "the program did not end after the close request"
  local rc=0
  wait "$gorlax_pid" || rc=$?
  gorlax_pid=""
  [ "$rc" -eq 0 ] || die "exit status $rc"
}

# Gives the window the input focus. Right after it was marked as shown the X
# server may not have made it viewable yet (BadMatch on a loaded machine):
# tries again for up to five seconds.
xvfb_focus() {
  for _ in $(seq 25); do
    xdotool windowfocus --sync "$wid" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}
