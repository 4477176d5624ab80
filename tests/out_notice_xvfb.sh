#!/usr/bin/env bash
# The output's failure on screen (Xvfb): the program started with PortAudio
# on an ALSA setup whose only device cannot open, and no JACK server, falls
# back to the silent output; the line under the output radios then says so
# on a screenshot: the rows under the radios hold text that a start with a
# working device (ALSA's file device) does not show there. With SCREENSHOT the
# window of the failed start is saved there (the README's picture).
# Usage: out_notice_xvfb.sh GORLAX-BINARY X-NORMAL-STATE-HELPER GEOMETRY-HELPER [SCREENSHOT]
set -uo pipefail
bin="$(realpath "$1")"
normal="$(realpath "$2")"
geometry="$(realpath "$3")"
screenshot="${4:-}"
work="$(mktemp -d)"
source "$(dirname "$0")/xvfb_lib.sh"
trap xvfb_cleanup EXIT
die() {
  echo "FAIL: $*"
  echo "--- program output (tail)"; tail -20 "$work/out" 2>/dev/null
  exit 1
}

xvfb_start
(cd "$(dirname "$bin")" && GORLAX_DATA_DIR="$PWD" exec "$geometry") </dev/null >"$work/geometry" 2>/dev/null ||
  die "the geometry helper failed"
# The text of the radio "Jack" (the first output radio): its left edge and
# its foot.
read -r rx ry <<<"$(awk '$1 == "text" && $2 == "disabled_radio" { print $3, $4 + $6 }' "$work/geometry")"
[ -n "$rx" ] || die "no place for the output radios from the geometry helper"

cat >"$work/broken.conf" <<'EOF'
pcm.!default { type hw card 97 }
EOF
cat >"$work/working.conf" <<EOF
pcm.!default { type file file "$work/sound.raw" format "raw" slave.pcm { type null } }
EOF

# Starts the program with the ALSA setup $1 and takes a screenshot $2.
shot() {
  : >"$work/out"
  (cd "$work" && ALSA_CONFIG_PATH="$1" JACK_DEFAULT_SERVER="gorlax_none_$$" exec "$bin" aoport) \
    </dev/null >"$work/out" 2>"$work/err" &
  gorlax_pid=$!
  xvfb_wait_window
  "$normal" "$wid" || die "could not mark the window as shown"
  wait_for "b b b b" 1 100 || die "the window was not built"
  sleep 1
  import -window "$wid" "$2" 2>/dev/null || die "no screenshot"
  kill -TERM "$gorlax_pid"
  wait "$gorlax_pid"
  gorlax_pid=""
}

shot "$work/broken.conf" "$work/failed.png"
grep -q "Starting alternatively none out" "$work/out" || die "the broken device did not make the program fall back"
shot "$work/working.conf" "$work/working.png"
grep -q "Starting Portaudio out" "$work/out" || die "PortAudio did not start on ALSA's file device"

# Pixels in the band under the radios (from 6 to 52 pixels below their
# texts' foot, 300 wide from 30 left of the first text) that differ from the band's most common colour: text.
band_ink() {
  convert "$1" -crop "300x46+$((rx - 30))+$((ry + 6))" +repage -depth 8 rgb:- | python3 -c '
import sys, collections
d = sys.stdin.buffer.read(); px = [d[i:i + 3] for i in range(0, len(d), 3)]
common = collections.Counter(px).most_common(1)[0][0]
print(sum(1 for p in px if sum(abs(a - b) for a, b in zip(p, common)) > 120))'
}
failed_ink="$(band_ink "$work/failed.png")"
working_ink="$(band_ink "$work/working.png")"
echo "ink under the output radios: failed start $failed_ink, working start $working_ink"
[ "$failed_ink" -gt $((working_ink + 150)) ] ||
  die "no line under the output radios after the failed start (ink $failed_ink, with a working device $working_ink)"
[ -n "$screenshot" ] && cp "$work/failed.png" "$screenshot"
echo "ok: the failed output is shown under the radios"
