#!/usr/bin/env bash
# The patch selector of the built program in a real X server (Xvfb): a click
# into the name entry, a name typed with xdotool (the letters reach the
# entry, no note plays) and Enter save a new patch, which joins the list and
# is loaded back; Spratz's list is empty, Chain's shows the patch again,
# picking it loads it; leaving the entry gave the letters back to the notes.
# Afterwards Debian's eet tool reads the file back.
# Usage: patch_xvfb.sh GORLAX-BINARY X-CLOSE-HELPER X-NORMAL-STATE-HELPER PATCH-GEOMETRY-HELPER
set -uo pipefail
bin="$(realpath "$1")"
closer="$(realpath "$2")"
normal="$(realpath "$3")"
geometry="$(realpath "$4")"
name="Tonwahl"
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
  exit 1
}

# The program and the geometry helper each run in a folder of their own with
# the theme files; the store "testpatch.eet" is made there.
for d in run geo; do
  mkdir -p "$work/$d"
  for f in mulbu.edj slider2.edj slider4.edj gorsf1.png; do ln -s "$(dirname "$bin")/$f" "$work/$d/$f"; done
done

n=91
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export DISPLAY=":$n"
unset WAYLAND_DISPLAY ELM_ENGINE ELM_ACCEL
mkdir -p "$work/home"
export HOME="$work/home"
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || die "Xvfb did not start on $DISPLAY"

(cd "$work/geo" && exec "$geometry" "$name") </dev/null >"$work/geometry" 2>"$work/geometry.err" ||
  die "the geometry helper failed: $(tail -5 "$work/geometry.err")"
at() { awk -v k="$1" -v p="${2:-}" '$1 == k && (p == "" || $2 == p) { print $(NF - 1), $NF }' "$work/geometry"; }

(cd "$work/run" && exec "$bin" aon) </dev/null >"$work/out" 2>"$work/err" &
gorlax_pid=$!
wid=""
for _ in $(seq 300); do
  wid="$(xdotool search --name '^Gorlax$' 2>/dev/null | head -1)"
  [ -n "$wid" ] && break
  kill -0 "$gorlax_pid" 2>/dev/null || die "the program ended before its window appeared"
  sleep 0.1
done
[ -n "$wid" ] || die "no window titled Gorlax"
"$normal" "$wid" || die "could not mark the window as shown"
xdotool windowfocus --sync "$wid" || die "cannot focus the window"
sleep 1

line() { wc -l <"$work/out"; }
# Waits for fixed text in the output after line $2.
wait_for() {
  for _ in $(seq 100); do
    tail -n +"$2" "$work/out" | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
click() {  # what [position]
  read -r x y <<<"$(at "$@")"
  [ -n "$x" ] || die "no place for $* from the geometry helper"
  xdotool mousemove --window "$wid" "$x" "$y" click 1
}

from=$(($(line) + 1))
entered=$from
click entry
wait_for "Yis patch_name_entr_fun2" "$from" || die "the click into the entry did not reach it"
# Away with "Patch_Name", then the name and Enter.
xdotool key End
for _ in $(seq 12); do xdotool key BackSpace; done
xdotool type --delay 80 "$name"
xdotool key Return
wait_for "GeeONE $name" "$from" || die "Enter in the entry did not save \"$name\""
wait_for "III chain_load_patch" "$from" || die "the new patch was not loaded back"
tail -n +"$from" "$work/out" | grep -qF "NUM_MATCHES = 0, /PATCH_NAME/chain/$name" || die "the save did not look the name up"
tail -n +"$from" "$work/out" | grep -qF "THE ITEM TXT = $name" || die "the new patch was not selected"
tail -n +"$from" "$work/out" | grep -qF "(freq=" && die "typing the name played notes"

from=$(($(line) + 1))
click radio 5
wait_for "gui_change_radio_val = 5 " "$from" || die "clicking Spratz did not select it"
# The entry loses the focus to the list when the saved patch is selected,
# or at the latest to the radio.
wait_for "Yis patch_name_entr_fun3" "$entered" || die "leaving the entry did not grab the note keys again"
tail -n +"$from" "$work/out" | grep -A1 -F "NUM_MATCHES = 0, /PATCH_NAME/spratz/*" | grep -qx NOTTIN ||
  die "Spratz's list was not empty"
sleep 0.5

from=$(($(line) + 1))
click radio 0
wait_for "gui_change_radio_val = 0 " "$from" || die "clicking Chain did not select it"
wait_for "NUM_MATCHES = 1, /PATCH_NAME/chain/*" "$from" || die "Chain's list did not show the patch"
sleep 0.5

from=$(($(line) + 1))
click item
wait_for "THE ITEM TXT = $name" "$from" || die "picking the patch did not reach the list"
wait_for "1 after load_patch" "$from" || die "picking the patch did not load it"
tail -n +"$from" "$work/out" | grep -qF "/chain/$name/chain_delta 0.200000" || die "the picked patch's values were not loaded"

from=$(($(line) + 1))
xdotool key --delay 100 q
wait_for "(freq=46.000000)" "$from" || die "after the entry the letter q did not play its note"

"$closer" "$wid" || die "could not send the close request"
for _ in $(seq 100); do kill -0 "$gorlax_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$gorlax_pid" 2>/dev/null && die "the program did not end after the close request"
wait "$gorlax_pid"
rc=$?
gorlax_pid=""
[ "$rc" -eq 0 ] || die "exit status $rc"

store="$work/run/testpatch.eet"
keys="$(eet -l "$store" 2>/dev/null | sort | tr '\n' ' ')"
want="/PATCH_NAME/chain/$name /chain/$name/chain_delta /chain/$name/chain_freq /chain/$name/chain_mode "
[ "$keys" = "$want" ] || die "eet -l lists \"$keys\", not \"$want\""
[ "$(eet -x "$store" "/PATCH_NAME/chain/$name" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = \
  "$(printf '%s\0' "$name" | od -An -tx1 | tr -d ' \n')" ] || die "the name entry is not the name with its zero"
[ "$(eet -x "$store" "/chain/$name/chain_delta" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = "cdcc4c3e" ] ||
  die "chain_delta is not 0.2 as 4 little-endian bytes"
echo "ok: \"$name\" typed into the entry and saved with Enter, shown again after Spratz and back," \
     "picked and loaded; the letters played notes again; eet reads the file back"
