#!/usr/bin/env bash
# The note keys under four keyboard layouts in Xvfb (setxkbmap us, fr, ru,
# de): keys pressed by their key code with XTest play the notes of their
# place on a German keyboard (y 30, q 46, Shift+y 18, Shift+h 56), a key
# beside them plays nothing, and the program names what the layout prints on
# the note keys (the on-screen keyboard's captions).
# Usage: layouts_xvfb.sh GORLAX-BINARY X-NORMAL-STATE-HELPER
set -uo pipefail
bin="$(realpath "$1")"
normal="$(realpath "$2")"
press="$(dirname "$(realpath "$0")")/x_press_keys.py"
work="$(mktemp -d)"
source "$(dirname "$0")/xvfb_lib.sh"
trap xvfb_cleanup EXIT
die() {
  echo "FAIL ($layout): $*"
  echo "--- program output (notes and layout)"; grep -E "freq=|note keys" "$work/out" 2>/dev/null | tail -20
  exit 1
}

# What each layout prints on the 26 places, in the order q w e r t z u i o p,
# a s d f g h j k l, y x c v b n m of the German keyboard.
declare -A printed=(
  [us]="q w e r t y u i o p a s d f g h j k l z x c v b n m"
  [fr]="a z e r t y u i o p q s d f g h j k l w x c v b n ,"
  [ru]="й ц у к е н г ш щ з ф ы в а п р о л д я ч с м и т ь"
  [de]="q w e r t z u i o p a s d f g h j k l y x c v b n m"
)
layout=""
xvfb_start
for layout in us fr ru de; do
  setxkbmap -display "$DISPLAY" "$layout" || die "setxkbmap $layout"
  taken="$(setxkbmap -display "$DISPLAY" -query | awk '$1 == "layout:" { print $2 }')"
  [ "$taken" = "$layout" ] || die "the X server did not take the layout (it has '$taken')"
  (cd "$work" && exec "$bin" aon) </dev/null >"$work/out" 2>"$work/err" &
  gorlax_pid=$!
  xvfb_wait_window
  "$normal" "$wid" || die "could not mark the window as shown"
  xvfb_focus || die "cannot focus the window"
  wait_for "b b b b" 1 100 || die "the window was not built"
  sleep 0.3
  grep -qxF "The note keys in this keyboard layout: ${printed[$layout]}" "$work/out" ||
    die "the note keys' captions are not those of the layout: $(grep 'note keys' "$work/out")"
  # 52: y's place, 24: q's, 43: h's; 47: the key right of l's place.
  "$press" 52 24 shift+52 shift+43 47 || die "XTest"
  sleep 0.3
  kill -TERM "$gorlax_pid"
  wait "$gorlax_pid"
  gorlax_pid=""
  played="$(grep -o '(freq=[0-9]*' "$work/out" | cut -d= -f2 | xargs)"
  [ "$played" = "30 46 18 56" ] || die "played '$played', expected '30 46 18 56'"
  echo "ok $layout: notes $played, captions ${printed[$layout]}"
done
