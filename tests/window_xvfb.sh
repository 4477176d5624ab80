#!/usr/bin/env bash
# The built program in a real X server (Xvfb): the oscilloscope shows the
# name animation, then a cleared image, then the trace of a held note; letter
# keys pressed with xdotool start and stop their notes, and closing the
# window the way a window manager does stops the output and ends the program
# with status 0. With SCREENSHOT the window is saved there while the note
# sounds (the README's picture).
# Usage: window_xvfb.sh GORLAX-BINARY X-CLOSE-HELPER X-WM-NORMAL-HELPER [SCREENSHOT]
set -uo pipefail
bin="$(realpath "$1")"
closer="$(realpath "$2")"
wm_normal="$(realpath "$3")"
screenshot="${4:-}"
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
# No window manager runs: mark the window as shown, as one would (else
# Elementary draws nothing), and give it the input focus directly.
"$wm_normal" "$wid" || die "could not mark the window as shown"
# The name animation runs for 2.5 s after start-up: screenshots as fast as
# they come while it may run, read later.
shots=0 t0=$SECONDS
for _ in $(seq 12); do
  import -window "$wid" "$work/start-$shots.png" 2>/dev/null && shots=$((shots + 1))
  [ $((SECONDS - t0)) -ge 4 ] && break
done
xdotool windowfocus --sync "$wid" || die "cannot focus the window"
sleep 0.3

# The scope's pixels on screen: how many have its background colours (red
# 0x25, green 0x83), and how many white pixels lie among them (byte counts
# over whole rows: no colour of the scope or the window makes these bytes
# by accident often enough to matter).
scope_pixels() {
  convert "$1" -depth 8 rgb:- | python3 -c '
import sys
w = int(sys.argv[1]); data = sys.stdin.buffer.read(); h = len(data) // (3 * w)
rows = [data[3 * w * y: 3 * w * (y + 1)] for y in range(h)]
# Rows of the scope: most of their pixels have its red and green.
scope = [r for r in rows if r.count(b"\x25\x83") > w // 3]
if not scope:
    print(0, 0); sys.exit()
def first(r):
    i = r.find(b"\x25\x83")
    while i % 3: i = r.find(b"\x25\x83", i + 1)
    return i
def last(r):
    i = r.rfind(b"\x25\x83")
    while i % 3: i = r.rfind(b"\x25\x83", 0, i + 1)
    return i
x0 = min(first(r) for r in scope); x1 = max(last(r) for r in scope) + 3
print(sum(r[x0:x1].count(b"\x25\x83") for r in scope),
      sum(r[x0:x1].count(b"\xff\xff\xff") for r in scope))' "$(identify -format %w "$1")"
}
# Waits until the scope shows what the condition on its background pixel
# count $1 and white pixel count $2 asks for.
wait_scope() {
  local shot="$1" cond="$2" n=0 white=0
  for _ in $(seq 40); do
    import -window "$wid" "$shot" 2>/dev/null && read -r n white < <(scope_pixels "$shot")
    if eval "$cond"; then echo "$n $white"; return 0; fi
    sleep 0.25
  done
  echo "$n $white"
  return 1
}
# After start-up the name is drawn in white (dozens of pixels at the
# smallest size), and the tenth step clears the image: then the whole
# scope shows its background.
name=""
for ((i = 0; i < shots; i++)); do
  read -r n white < <(scope_pixels "$work/start-$i.png")
  [ "$n" -gt 100000 ] && [ "$white" -gt 40 ] && name="$work/start-$i.png" && break
done
[ -n "$name" ] || die "the scope never showed the name in white ($shots screenshots in the first seconds)"
r="$(wait_scope "$work/idle.png" '[ "$n" -gt 100000 ] && [ "$white" -eq 0 ]')" ||
  die "the scope was not cleared after the name animation (background pixels, white: $r)"
# A held note: the timer draws its trace in white.
xdotool keydown q
r="$(wait_scope "$work/trace.png" '[ "$n" -gt 50000 ] && [ "$white" -gt 800 ]')" ||
  { xdotool keyup q; die "no trace on the scope while a note sounds (background pixels, white: $r)"; }
[ -n "$screenshot" ] && cp "$work/trace.png" "$screenshot"
xdotool keyup q
sleep 0.2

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
# Each letter release also offs the silent partner note (60 twice, 42, 18, 30).
[ "$(grep -cF 'Pardon, cannot off this note id.' "$out")" -eq 5 ] || die "missing refusals of the silent partner notes"
# After the last release nothing sounds: the last voice dump is empty.
last_nts="$(awk '/^NTS$/{buf=""; on=1; next} on && /^$/{on=0; last=buf} on{buf=buf $0 "\n"} END{printf "%s", last}' "$out")"
[ -z "$last_nts" ] || die "notes still sounding at the end: $last_nts"
grep -qF "Yis OK" "$out" || die "the close request did not reach on_done"
grep -qF "Killed the none thread." "$out" || die "the silent output was not stopped"
echo "ok: the scope showed the name, was cleared and drew a held note's trace;" \
     "notes 46, 56, 30, 18 started and stopped by real key presses; closed with status 0"
