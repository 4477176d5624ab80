#!/usr/bin/env bash
# The built program in a real X server (Xvfb): letter keys pressed with
# xdotool start and stop their notes, and closing the window the way a
# window manager does stops the output and ends the program with status 0.
# Usage: window_xvfb.sh GORLAX-BINARY X-CLOSE-HELPER
set -uo pipefail
bin="$(realpath "$1")"
closer="$(realpath "$2")"
work="$(mktemp -d)"
xvfb_pid="" gorlax_pid=""
cleanup() {
  [ -n "$gorlax_pid" ] && kill "$gorlax_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
die() {
  echo "FAIL: $*"
  echo "--- program output (tail)"; tail -40 "$work/out" 2>/dev/null
  echo "--- program errors (without the toolkit's D-Bus noise)"; grep -v "^/\|btlog\|^EOF\|Copy\|^$\|dbus\|upower\|systemd" "$work/err" 2>/dev/null | tail -20
  exit 1
}

# A free display number.
n=91
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export DISPLAY=":$n"
unset WAYLAND_DISPLAY ELM_ENGINE ELM_ACCEL
# A home of its own: the toolkit keeps its configuration there, and tests that
# run at the same time must not share (or half-write) it.
mkdir -p "$work/home"
export HOME="$work/home"
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || die "Xvfb did not start on $DISPLAY"

# The program runs from its own folder, where its theme files lie.
(cd "$(dirname "$bin")" && exec "$bin" aon) </dev/null >"$work/out" 2>"$work/err" &
gorlax_pid=$!
wid=""
for _ in $(seq 300); do
  wid="$(xdotool search --name '^Gorlax$' 2>/dev/null | head -1)"
  [ -n "$wid" ] && break
  kill -0 "$gorlax_pid" 2>/dev/null || die "the program ended before its window appeared"
  sleep 0.1
done
[ -n "$wid" ] || die "no window titled Gorlax"
# No window manager runs: give the window the input focus directly.
xdotool windowfocus --sync "$wid" || die "cannot focus the window"
sleep 0.3

xdotool key --delay 100 q              # note 46 on and off
xdotool key --delay 100 shift+h        # note 56 on and off
xdotool keydown y; sleep 0.2           # note 30 held ...
xdotool keyup y; sleep 0.2             # ... and released
xdotool key --delay 100 shift+y        # note 18 on and off
sleep 0.3

"$closer" "$wid" || die "could not send the close request"
for _ in $(seq 100); do kill -0 "$gorlax_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$gorlax_pid" 2>/dev/null && die "the program did not end after the close request"
wait "$gorlax_pid"
rc=$?
gorlax_pid=""
[ "$rc" -eq 0 ] || die "exit status $rc"

out="$work/out"
for note in 46 56 30 18; do
  grep -qF "(freq=$note.000000)" "$out" || die "note $note was not started"
done
# Each letter release also offs the silent partner note (60, 42, 18, 30).
[ "$(grep -cF 'Pardon, cannot off this note id.' "$out")" -eq 4 ] || die "missing refusals of the silent partner notes"
# After the last release nothing sounds: the last voice dump is empty.
last_nts="$(awk '/^NTS$/{buf=""; on=1; next} on && /^$/{on=0; last=buf} on{buf=buf $0 "\n"} END{printf "%s", last}' "$out")"
[ -z "$last_nts" ] || die "notes still sounding at the end: $last_nts"
grep -qF "Yis OK" "$out" || die "the close request did not reach on_done"
grep -qF "Killed the none thread." "$out" || die "the silent output was not stopped"
echo "ok: notes 46, 56, 30, 18 started and stopped by real key presses; closed with status 0"
