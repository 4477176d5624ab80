#!/usr/bin/env bash
# The built program's window interface without a usable display: one clear
# message naming the cause and the terminal interface, the output stopped,
# a non-zero exit status.
# Usage: window_program.sh GORLAX-BINARY
set -uo pipefail
bin="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail=0

check() {  # name, expected stderr text, env...
  local name="$1" expect="$2"
  shift 2
  env "$@" timeout 60 "$bin" aon </dev/null >"$work/out" 2>"$work/err"
  local rc=$?
  if [ "$rc" -eq 0 ] || [ "$rc" -eq 124 ]; then
    echo "FAIL $name: exit status $rc, expected a failure status"; fail=1
  fi
  if ! grep -qF "$expect" "$work/err"; then
    echo "FAIL $name: no message '$expect' on standard error"; fail=1
  fi
  if ! grep -qF "Use the terminal interface instead: gorlax aont" "$work/err"; then
    echo "FAIL $name: the message does not suggest the terminal interface"; fail=1
  fi
  if ! grep -qF "Killed the none thread." "$work/out"; then
    echo "FAIL $name: the silent output was not stopped"; fail=1
  fi
  [ "$fail" -eq 0 ] && echo "ok $name"
}

check "no DISPLAY" "there is no display (DISPLAY is not set)" -u DISPLAY -u WAYLAND_DISPLAY -u ELM_ENGINE
# A display number that no server serves: the connection is refused.
n=4700
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
check "refused display" "the display \":$n\" refused the connection" -u WAYLAND_DISPLAY -u ELM_ENGINE DISPLAY=":$n"
exit "$fail"
