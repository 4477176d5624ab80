#!/usr/bin/env bash
# The LV2 plugin in jalv's generic GTK window, under Xvfb, on a dummy JACK
# server of the test's own: the window comes up with a control for every
# port, and neither GTK nor jalv complains (no Gtk-CRITICAL, no
# Gtk-WARNING, no "Unknown widget type"; a port whose minimum equals its
# maximum made jalv.gtk3 print five Gtk-CRITICAL lines).
#
# Usage: lv2_jalv_gtk_xvfb.sh BUNDLE (the built gorlax.lv2 folder)
set -uo pipefail
bundle=$(cd "$1" && pwd)
work=$(mktemp -d)
server="gorlaxgtk$$"
jackd_pid="" jalv_pid=""
die() {
  echo "FAIL: $*"
  [ -f "$work/jalv.out" ] && tail -n 40 "$work/jalv.out"
  exit 1
}
# shellcheck source=tests/xvfb_lib.sh
source "$(dirname "$0")/xvfb_lib.sh"
cleanup() {
  [ -n "$jalv_pid" ] && kill "$jalv_pid" 2>/dev/null
  [ -n "$jackd_pid" ] && kill "$jackd_pid" 2>/dev/null
  xvfb_cleanup
}
trap cleanup EXIT

xvfb_start
# An LV2 path that holds the bundle alone.
mkdir -p "$work/lv2"
ln -s "$bundle" "$work/lv2/$(basename "$bundle")"
export LV2_PATH="$work/lv2" JACK_DEFAULT_SERVER="$server"
jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.out" 2>&1 &
jackd_pid=$!
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || die "jackd did not start"

jalv.gtk3 -n gorlaxgtk https://gorlax.invalid/lv2 >"$work/jalv.out" 2>&1 &
jalv_pid=$!
# The window is there once it is mapped; its controls are built before.
for _ in $(seq 300); do
  xdotool search --onlyvisible --name '^gorlax$' >/dev/null 2>&1 && break
  kill -0 "$jalv_pid" 2>/dev/null || die "jalv.gtk3 ended before its window appeared"
  sleep 0.1
done
xdotool search --onlyvisible --name '^gorlax$' >/dev/null 2>&1 || die "no window titled gorlax"
sleep 1
jack_lsp | grep -q '^gorlaxgtk:out$' || die "jalv.gtk3 shows no gorlaxgtk:out"
kill "$jalv_pid"
wait "$jalv_pid" 2>/dev/null
jalv_pid=""

complaints=$(grep -E 'Gtk-CRITICAL|Gtk-WARNING|GLib-CRITICAL|Unknown widget' "$work/jalv.out")
[ -z "$complaints" ] || die "jalv.gtk3 complains: $complaints"
echo "jalv.gtk3 shows gorlax without a complaint: ok"
