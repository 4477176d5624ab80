#!/usr/bin/env bash
# Compiles one theme: edje_compile.sh EDJE_CC SOURCE.edc OUTPUT.edj
# edje_cc starts the toolkit's helper daemons, which print pages of D-Bus
# complaints on machines without a session bus; its output is kept and
# shown only when the compilation fails.
set -uo pipefail
edje_cc="$1" src="$2" out="$3"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! "$edje_cc" -id "$(dirname "$src")" "$src" "$out" >"$log" 2>&1 || [ ! -s "$out" ]; then
  grep -v '^/\|eina_btlog\|^EOF$\|Copy & Paste' "$log" >&2
  echo "edje_cc failed for $src" >&2
  exit 1
fi
