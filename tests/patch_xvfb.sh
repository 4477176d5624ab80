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
source "$(dirname "$0")/xvfb_lib.sh"
trap xvfb_cleanup EXIT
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

xvfb_start

(cd "$work/geo" && GORLAX_DATA_DIR="$PWD" exec "$geometry" "$name") </dev/null >"$work/geometry" 2>"$work/geometry.err" ||
  die "the geometry helper failed: $(tail -5 "$work/geometry.err")"
at() { awk -v k="$1" -v p="${2:-}" '$1 == k && (p == "" || $2 == p) { print $(NF - 1), $NF }' "$work/geometry"; }

(cd "$work/run" && exec "$bin" aon) </dev/null >"$work/out" 2>"$work/err" &
gorlax_pid=$!
xvfb_wait_window
"$normal" "$wid" || die "could not mark the window as shown"
xvfb_focus || die "cannot focus the window"
sleep 1

line() { wc -l <"$work/out"; }
# Text in the output after a line, waited for up to 10 s.
wait_long() { wait_for "$1" "$2" 100; }
click() {  # what [position]
  read -r x y <<<"$(at "$@")"
  [ -n "$x" ] || die "no place for $* from the geometry helper"
  xdotool mousemove --window "$wid" "$x" "$y" click 1
}

from=$(($(line) + 1))
entered=$from
click entry
wait_long "Yis patch_name_entr_fun2" "$from" || die "the click into the entry did not reach it"
# Away with "Patch_Name", then the name and Enter.
xdotool key End
for _ in $(seq 12); do xdotool key BackSpace; done
xdotool type --delay 80 "$name"
xdotool key Return
wait_long "GeeONE $name" "$from" || die "Enter in the entry did not save \"$name\""
wait_long "III chain_load_patch" "$from" || die "the new patch was not loaded back"
tail -n +"$from" "$work/out" | grep -qF "NUM_MATCHES = 0, /PATCH_NAME/chain/$name" || die "the save did not look the name up"
tail -n +"$from" "$work/out" | grep -qF "THE ITEM TXT = $name" || die "the new patch was not selected"
tail -n +"$from" "$work/out" | grep -qF "(freq=" && die "typing the name played notes"

from=$(($(line) + 1))
click radio 5
wait_long "gui_change_radio_val = 5 " "$from" || die "clicking Spratz did not select it"
# The entry loses the focus to the list when the saved patch is selected,
# or at the latest to the radio.
wait_long "Yis patch_name_entr_fun3" "$entered" || die "leaving the entry did not grab the note keys again"
tail -n +"$from" "$work/out" | grep -A1 -F "NUM_MATCHES = 0, /PATCH_NAME/spratz/*" | grep -qx NOTTIN ||
  die "Spratz's list was not empty"
sleep 0.5

from=$(($(line) + 1))
click radio 0
wait_long "gui_change_radio_val = 0 " "$from" || die "clicking Chain did not select it"
wait_long "NUM_MATCHES = 1, /PATCH_NAME/chain/*" "$from" || die "Chain's list did not show the patch"
sleep 0.5

from=$(($(line) + 1))
click item
wait_long "THE ITEM TXT = $name" "$from" || die "picking the patch did not reach the list"
wait_long "1 after load_patch" "$from" || die "picking the patch did not load it"
tail -n +"$from" "$work/out" | grep -qF "/chain/$name/chain_delta 0.200000" || die "the picked patch's values were not loaded"

from=$(($(line) + 1))
xdotool key --delay 100 q
wait_long "(freq=46.000000)" "$from" || die "after the entry the letter q did not play its note"

xvfb_close_window "$closer"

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
