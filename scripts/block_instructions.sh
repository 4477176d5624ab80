#!/usr/bin/env bash
# Instructions of one 16-voice 1024-frame mixer block per benchmark case,
# counted by callgrind (independent of the machine's load).
# Usage: scripts/block_instructions.sh [BUILD_DIR]   (default: build)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$top/build}/bench/gorlax_block_instructions"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
# name, generator list position, mode, first note
cases=(
  "chain_plain 0 0 48" "chain_sined 0 1 48"
  "sine_robin_equal 1 0 48" "sine_robin_spiky 1 1 48" "sine_robin_smooth 1 2 48" "sine_robin_umver 1 3 48"
  "sine_grass 2 0 48" "nadelper_48 3 0 48" "nadelper_116 3 0 116"
  "samplecast_0 4 0 48" "samplecast_1 4 1 48" "samplecast_2 4 2 48" "samplecast_3 4 3 48"
  "spratz_1 5 0 1" "spratz_116 5 0 116"
)
for c in "${cases[@]}"; do
  set -- $c
  valgrind --tool=callgrind --toggle-collect='measured_block*' --callgrind-out-file="$out/$1" \
    "$bin" "$2" "$3" "$4" > /dev/null 2>&1
  printf '%-18s %12s\n' "$1" "$(grep -m1 '^summary:' "$out/$1" | awk '{print $2}')"
done
