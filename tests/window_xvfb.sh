#!/usr/bin/env bash
# The built program in a real X server (Xvfb): the oscilloscope shows the
# name animation, then a cleared image, then the trace of a held note; letter
# keys pressed with xdotool start and stop their notes; each generator radio
# clicked shows its panel, and a slider dragged on each panel reaches the
# generator; "REC" clicked, a key held and "A/S" clicked make a recording
# file that holds the note; closing the window the way a window manager does
# stops the output and ends the program with status 0. The on-screen keyboard
# lights the keys of a held chord; enabled and disabled texts are measured for
# contrast on a screenshot; a glissando dragged across the keys plays them. With SCREENSHOT the window is
# saved there while the note sounds (the README's picture).
# Usage: window_xvfb.sh GORLAX-BINARY X-CLOSE-HELPER X-NORMAL-STATE-HELPER GEOMETRY-HELPER [SCREENSHOT]
# With GORLAX_SHOTS set to a folder, a screenshot of the window is saved there
# right after each panel's radio was clicked (panel_sine_robin.png, ...), and
# of the keyboard before and while a chord is held (keys_before.png,
# keys_chord.png).
set -uo pipefail
bin="$(realpath "$1")"
closer="$(realpath "$2")"
normal="$(realpath "$3")"
geometry="$(realpath "$4")"
screenshot="${5:-}"
work="$(mktemp -d)"
source "$(dirname "$0")/xvfb_lib.sh"
trap xvfb_cleanup EXIT
die() {
  echo "FAIL: $*"
  echo "--- program output (tail)"; tail -40 "$work/out" 2>/dev/null
  echo "--- program errors (without the toolkit's D-Bus noise)"; grep -v "^/\|btlog\|^EOF\|Copy\|^$\|dbus\|upower\|systemd" "$work/err" 2>/dev/null | tail -20
  exit 1
}

xvfb_start
# The note keys are taken by their place; with the German layout the letters
# that xdotool presses lie on the places they name (y plays 30).
setxkbmap de || die "setxkbmap de"

# Where the radios and knobs lie: the same window laid out on the buffer
# engine, with the same themes and the same (fresh) configuration.
if ! (cd "$(dirname "$bin")" && GORLAX_DATA_DIR="$PWD" exec "$geometry") </dev/null >"$work/geometry" 2>"$work/geometry.err"; then
  grep -v "^/\|btlog\|^EOF\|Copy\|^$\|dbus\|upower\|systemd" "$work/geometry.err" | tail -30
  die "the geometry helper failed"
fi
at() {  # what, position -> "x y" (or "w h" for the window)
  awk -v k="$1" -v p="$2" '$1 == k && $2 == p { print $3, $4 }' "$work/geometry"
}

# The program runs from its own folder, where its theme files lie; it writes
# its standard output line by line, so that its trace lines can be followed.
(cd "$(dirname "$bin")" && exec "$bin" aon) </dev/null >"$work/out" 2>"$work/err" &
gorlax_pid=$!
xvfb_wait_window
# No window manager runs: mark the window as shown, as one would (else
# Elementary draws nothing), and give it the input focus directly.
"$normal" "$wid" || die "could not mark the window as shown"
# The name animation runs for 2.5 s after start-up: screenshots as fast as
# they come while it may run, read later.
shots=0 t0=$SECONDS
for _ in $(seq 12); do
  import -window "$wid" "$work/start-$shots.png" 2>/dev/null && shots=$((shots + 1))
  [ $((SECONDS - t0)) -ge 4 ] && break
done
xvfb_focus || die "cannot focus the window"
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
# On a slow machine (a sanitizer build under load) the window may come up
# after the animation has ended: "About" starts it again.
if [ -z "$name" ]; then
  read -r ax ay <<<"$(at about 0)"
  [ -n "$ax" ] || die "no place for About from the geometry helper"
  echo "the window came up after the start-up animation; About starts it again"
  xdotool mousemove --window "$wid" "$ax" "$ay" click 1
  for ((i = 0; i < 12; i++)); do
    import -window "$wid" "$work/about-$i.png" 2>/dev/null || continue
    read -r n white < <(scope_pixels "$work/about-$i.png")
    [ "$n" -gt 100000 ] && [ "$white" -gt 40 ] && name="$work/about-$i.png" && break
  done
fi
[ -n "$name" ] || die "the scope never showed the name in white ($shots screenshots in the first seconds, then after About)"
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

# The on-screen keyboard. A chord held with q, e and t lights its three keys
# (white keys lit 255 170 60, black keys 170 60 0), which are dark before and
# after.
key_colours() {  # screenshot -> "r,g,b r,g,b r,g,b", one per chord key
  local shot="$1" list=""
  while read -r _ _ x y; do
    list+="$(convert "$shot" -crop "1x1+$x+$y" -depth 8 rgb:- | od -An -tu1 | xargs | tr ' ' ,) "
  done < <(grep '^key ' "$work/geometry")
  echo "$list"
}
lit() { [[ "$1" == "255,170,60" || "$1" == "170,60,0" ]]; }
wait_lit() {  # number of chord keys lit, screenshot file: waits until so many are
  local n
  for _ in $(seq 20); do
    import -window "$wid" "$2"
    n=0
    for c in $(key_colours "$2"); do lit "$c" && n=$((n + 1)); done
    [ "$n" -eq "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
[ "$(grep -c '^key ' "$work/geometry")" -eq 3 ] || die "no chord keys from the geometry helper"
import -window "$wid" "$work/keys-before.png"
for c in $(key_colours "$work/keys-before.png"); do lit "$c" && die "a chord key is lit before the chord ($c)"; done
xdotool keydown q keydown e keydown t
chord_lit=0
wait_lit 3 "$work/keys-chord.png" && chord_lit=1
[ -n "${GORLAX_SHOTS:-}" ] && cp "$work/keys-before.png" "$GORLAX_SHOTS/keys_before.png" &&
  cp "$work/keys-chord.png" "$GORLAX_SHOTS/keys_chord.png"
xdotool keyup q keyup e keyup t
[ "$chord_lit" -eq 1 ] || die "the chord's keys are not lit: $(key_colours "$work/keys-chord.png")"
wait_lit 0 "$work/keys-after.png" ||
  die "the chord's keys stay lit after release: $(key_colours "$work/keys-after.png")"
echo "keyboard: chord keys before $(key_colours "$work/keys-before.png")| held $(key_colours "$work/keys-chord.png")"

# Text contrast on the screen (WCAG ratio of relative luminances): per text
# box, the background is its most frequent colour and the text its colour
# that differs most from it. Enabled text needs 4.5 : 1, disabled 3 : 1.
contrast="$(grep '^text ' "$work/geometry" | while read -r _ name x y w h; do
  printf '%s ' "$name"
  convert "$work/keys-before.png" -crop "${w}x${h}+${x}+${y}" -depth 8 rgb:- | python3 -c '
import sys
from collections import Counter
d = sys.stdin.buffer.read()
px = [tuple(d[i:i + 3]) for i in range(0, len(d) - 2, 3)]
def lum(c):
    def lin(v):
        v /= 255.0
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = map(lin, c)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b
def ratio(a, b):
    la, lb = sorted((lum(a), lum(b)))
    return (lb + 0.05) / (la + 0.05)
bg = Counter(px).most_common(1)[0][0]
print("%.2f" % max(ratio(bg, c) for c in set(px)))'
done)"
echo "contrast:" $contrast
while read -r name value; do
  [ -n "$name" ] || continue
  need=4.5
  [[ "$name" == disabled_* ]] && need=3
  awk -v v="$value" -v n="$need" 'BEGIN { exit !(v + 0 >= n + 0) }' || die "$name text at $value : 1, below $need : 1"
done < <(echo "$contrast")
[ "$(echo "$contrast" | wc -l)" -eq 5 ] || die "contrast of five texts expected: $contrast"

# A glissando: pressed on C3 and dragged along the white keys to G3, it plays
# each key the pointer enters, in order, and ends each one it leaves.
from=$(($(wc -l <"$work/out") + 1))
read -r x0 y0 <<<"$(at glide 48)"
read -r x1 _ <<<"$(at glide 55)"
[ -n "$x0" ] && [ -n "$x1" ] || die "no glissando keys from the geometry helper"
xdotool mousemove --window "$wid" "$x0" "$y0"
sleep 0.2
xdotool mousedown 1
for ((x = x0; x <= x1; x += 4)); do
  xdotool mousemove --window "$wid" "$x" "$y0"
  sleep 0.05
done
xdotool mouseup 1
wait_for "(freq=55.000000)" "$from" || die "the glissando did not reach G3 (note 55)"
sleep 0.3
glide="$(tail -n +"$from" "$work/out" | grep -o '(freq=[0-9]*' | cut -d= -f2 | xargs)"
[ "$glide" = "48 50 52 53 55" ] || die "the glissando played \"$glide\", not \"48 50 52 53 55\""
echo "glissando: $glide"

# The panels, clicked and dragged with the pointer.
name=("" sine_robin sine_grass nadelper samplecast spratz)
# Per panel: the callback of the dragged slider, its value line and the value
# it starts from. The drag goes to the right, so the value must grow.
fun=("" sine_robin_height_slider_fun grass_hill_fraction_slider_fun nadelper_nadel_size_slider_fun
     samplecast_init_value_slider_fun spratz_y_fact_slider_fun)
value_line=("" "DISTRIB_HEIGHT " "GRASS_HILL_FRACTION " "NADEL_SIZE " "Samplecast init value " "Samplecast y_fact ")
start=("" 0.5 0.1 0.1 0.3 0.793)
for p in 1 2 3 4 5; do
  from=$(($(wc -l <"$work/out") + 1))
  read -r x y <<<"$(at radio $p)"
  [ -n "$x" ] || die "no place for radio $p from the geometry helper"
  xdotool mousemove --window "$wid" "$x" "$y" click 1
  wait_for "gui_change_radio_val_prev = $((p - 1)), gui_change_radio_val = $p " "$from" ||
    die "clicking generator radio $p did not select it"
  sleep 0.5
  expected_size="$(at window $p | tr ' ' x)"
  actual_size="$(xdotool getwindowgeometry "$wid" | awk '/Geometry:/ { print $2 }')"
  [ "$actual_size" = "$expected_size" ] ||
    die "panel $p: window $actual_size, laid out on the buffer engine as $expected_size"
  if [ -n "${GORLAX_SHOTS:-}" ]; then
    sleep 1  # the radio marks' transitions
    import -window "$wid" "$GORLAX_SHOTS/panel_${name[$p]}.png" || die "no screenshot of panel $p"
  fi

  from=$(($(wc -l <"$work/out") + 1))
  read -r kx ky <<<"$(at knob $p)"
  xdotool mousemove --window "$wid" "$kx" "$ky"
  sleep 0.2
  xdotool mousedown 1
  for dx in 4 10 20 30 40; do
    sleep 0.1
    xdotool mousemove --window "$wid" $((kx + dx)) "$ky"
  done
  sleep 0.1
  xdotool mouseup 1
  wait_for "Yis ${fun[$p]}" "$from" || die "dragging the slider of panel $p did not reach ${fun[$p]}"
  wait_for "${value_line[$p]}" "$from" || die "no value line after ${fun[$p]}"
  value="$(tail -n +"$from" "$work/out" | grep -F -- "${value_line[$p]}" | tail -1 | sed "s/^${value_line[$p]}//")"
  awk -v v="$value" -v s="${start[$p]}" 'BEGIN { exit !(v + 0 > s + 0) }' ||
    die "panel $p: the dragged value $value is not above ${start[$p]}"
  echo "panel $p: ${fun[$p]} -> ${value_line[$p]}$value"
done

# A recording through the record panel's button: "REC", a held key, "A/S".
read -r rx ry <<<"$(at rec 5)"
[ -n "$rx" ] || die "no place for the record button from the geometry helper"
from=$(($(wc -l <"$work/out") + 1))
xdotool mousemove --window "$wid" "$rx" "$ry" click 1
wait_for "Yis btn_rec_fun STATE 1" "$from" || die "clicking REC did not start a recording"
xdotool keydown w; sleep 1.5           # note 47 held while recording
xdotool keyup w; sleep 0.2
from=$(($(wc -l <"$work/out") + 1))
xdotool mousemove --window "$wid" "$rx" "$ry" click 1
wait_for "Yis btn_rec_fun STATE 0" "$from" || die "clicking A/S did not stop the recording"
for _ in $(seq 6); do wait_for " written." "$from" && break; done  # the writer may take a while
tail -n +"$from" "$work/out" | grep -qF " written." || die "no status line of the recording after A/S"
recording="$(tail -n +"$from" "$work/out" | sed -n 's/^\(\/tmp\/[A-Za-z]*\.txt\) written\.$/\1/p' | tail -1)"
[ -n "$recording" ] && [ -f "$recording" ] || die "the recording's file \"$recording\" is not there"
mv "$recording" "$work/recording.txt"
# The note is in the file: whole blocks, most samples of the 1.5 s not silent.
read -r lines sounding < <(awk '{ n++ } $1 + 0 != 0 { s++ } END { print n + 0, s + 0 }' "$work/recording.txt")
[ $((lines % 1024)) -eq 0 ] && [ "$lines" -ge 48000 ] && [ "$sounding" -ge 48000 ] ||
  die "the recording holds $lines samples, $sounding of them not silent"
echo "recording: $lines samples, $sounding not silent"

xvfb_close_window "$closer"

out="$work/out"
for note in 46 56 30 18; do
  grep -qF "(freq=$note.000000)" "$out" || die "note $note was not started"
done
# Each letter release also offs the silent partner note (60 twice, 42, 18,
# 30, for the chord 60, 62, 64, and that of the recorded key).
[ "$(grep -cF 'Pardon, cannot off this note id.' "$out")" -eq 9 ] || die "missing refusals of the silent partner notes"
# After the last release nothing sounds: the last voice dump is empty.
last_nts="$(awk '/^NTS$/{buf=""; on=1; next} on && /^$/{on=0; last=buf} on{buf=buf $0 "\n"} END{printf "%s", last}' "$out")"
[ -z "$last_nts" ] || die "notes still sounding at the end: $last_nts"
grep -qF "Yis OK" "$out" || die "the close request did not reach on_done"
grep -qF "Killed the none thread." "$out" || die "the silent output was not stopped"
echo "ok: the scope showed the name, was cleared and drew a held note's trace;" \
     "notes 46, 56, 30, 18 started and stopped by real key presses; a chord lit its keys;" \
     "text contrast measured; a glissando played C3 ... G3; five panels clicked and dragged;" \
     "a recording made with REC and A/S holds a held note; closed with status 0"
