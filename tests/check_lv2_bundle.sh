#!/usr/bin/env bash
# Checks the built gorlax.lv2 from outside: its Turtle validates against the
# LV2 schema files Debian installs (sord_validate with every schema
# lv2-dev puts under /usr/lib/lv2, except the example plugins), and lv2info, with LV2_PATH
# pointing at the bundle's folder, lists every port and a few rows with the
# parameter table's range and start, and names the values of choice ports
# (scale points); sordi's triples give a few ports their units.
#
# Usage: check_lv2_bundle.sh BUILD/gorlax.lv2
set -euo pipefail
bundle=$(cd "$1" && pwd)
fail=0

# The specification's own bundles (lv2-dev's), not every plugin installed
# beside them: other plugins' Turtle (x42-plugins, Ardour's) has errors of
# its own that are not ours to report.
mapfile -t schemas < <(dpkg -L lv2-dev | grep '^/usr/lib/lv2/.*\.ttl$' | grep -v '/eg-')
[ ${#schemas[@]} -gt 10 ] || { echo "FAIL: no LV2 schemas under /usr/lib/lv2 (lv2-dev)"; exit 1; }
if ! out=$(sord_validate "${schemas[@]}" "$bundle"/*.ttl 2>&1); then
  echo "$out"
  echo "FAIL: sord_validate"
  fail=1
fi
echo "$out" | tail -1
grep -q "Found 0 errors" <<<"$out" || { echo "FAIL: sord_validate reports errors"; fail=1; }

info=$(LV2_PATH=$(dirname "$bundle") lv2info https://gorlax.invalid/lv2 2>/dev/null)
ports=$(echo "$info" | grep -c '^	Port [0-9]*:$' || true)
symbols=$(grep -c 'lv2:index' "$bundle/gorlax.ttl")
[ "$ports" -gt 40 ] && [ "$ports" -eq "$symbols" ] || { echo "FAIL: lv2info lists $ports ports, the bundle has $symbols"; fail=1; }

# A port's lv2info block: its lines from "Port N:" to the next port. (Text
# goes into awk and grep as here-strings: a writer in a pipe that the reader
# leaves early, as awk's exit or grep -q do, is killed by SIGPIPE, and
# pipefail would call a match a failure.)
port_block() {
  awk -v s="$1" '/^\tPort [0-9]+:$/ {if (f) exit; p = ""} {p = p $0 "\n"}
                 $0 ~ "Symbol: *" s "$" {f = 1} END {if (f) printf "%s", p}' <<<"$info"
}

# symbol minimum maximum default: the tables' ranges (integer rows in whole
# numbers; spratz_depth's range holds a factory patch's 24) and the values a
# fresh engine holds (Chain's band frequency 500 where its slider starts at
# 20, Samplecast's factors 0.5 where the row says 0).
while read -r symbol min max def; do
  got=$(awk '/Minimum:/ {m = $2} /Maximum:/ {x = $2} /Default:/ {d = $2} END {print m, x, d}' <<<"$(port_block "$symbol")")
  want=$(awk -v a="$min" -v b="$max" -v c="$def" 'BEGIN {printf "%f %f %f", a, b, c}')
  have=$(echo "$got" | awk '{printf "%f %f %f", $1, $2, $3}')
  if [ "$have" != "$want" ]; then
    echo "FAIL: $symbol: lv2info gives $got, the table $min $max $def"
    fail=1
  fi
done <<'ROWS'
volume 0 1.5 0.4
latency 0 512 0
generator 0 5 0
chain_delta 0.001 1 0.2
chain_freq 20 10000 500
distrib_low 20 2048 20
samplecast_vorfakts_9 0 1 0.5
spratz_depth 1 24 9
spratz_samplerate 7 16000 64
ROWS

# symbol value "name": a scale point lv2info lists.
while read -r symbol value name; do
  grep -qxF "$(printf "\t\t\t%s = %s" "$value" "$name")" <<<"$(port_block "$symbol")" ||
    { echo "FAIL: $symbol has no scale point $value = $name"; fail=1; }
done <<'POINTS'
generator 0 "Chain"
generator 5 "Spratz"
samplecast_mode 3 "sereally all"
distrib_function 1 "Spiky"
POINTS

# The name after '#' of what a port's property (a full URI) points to, by
# sordi's triples; "-" for none.
triples=$(sordi "$bundle/gorlax.ttl" 2>/dev/null)
port_property() {
  local node got
  node=$(awk -v s="\"$1\"" '$2 == "<http://lv2plug.in/ns/lv2core#symbol>" && $3 == s {print $1}' <<<"$triples")
  got=$(awk -v n="$node" -v p="<$2>" '$1 == n && $2 == p {sub(/.*#/, "", $3); sub(/>$/, "", $3); print $3}' <<<"$triples")
  echo "${got:--}"
}

# symbol unit: the unit (units: extension) a port is in; "-" for none.
while read -r symbol unit; do
  got=$(port_property "$symbol" http://lv2plug.in/ns/extensions/units#unit)
  [ "$got" = "$unit" ] || { echo "FAIL: $symbol is in units '$got', the table says $unit"; fail=1; }
done <<'UNITS'
chain_freq hz
grass_freq hz
distrib_low hz
nadelper_lowest_freq frame
spratz_samplerate frame
chain_delta -
UNITS

grep -q 'Latency' <<<"$info" || { echo "FAIL: no latency port"; fail=1; }

# symbol "name": the names people read (the words the window's tooltip
# opens with, not the slider's abbreviation).
while read -r symbol name; do
  grep -qxF "$(printf "\t\tName:        %s" "${name//\"/}")" <<<"$(port_block "$symbol")" ||
    { echo "FAIL: $symbol is not named $name"; fail=1; }
done <<'NAMES'
nadelper_nadel_size "Nadelper: Height of one needle"
spratz_samplerate "Spratz: Samples per cycle"
grass_freq "SineGrass: Frequency of the half-waves"
samplecast_vorfakts_3 "Samplecast: Factor of register 3"
NAMES

# Every port with a range has a range: minimum below maximum.
empty=$(awk '/^\tPort [0-9]+:$/ {m = ""} /Minimum:/ {m = $2} /Maximum:/ {if (m != "" && $2 + 0 <= m + 0) print}' <<<"$info")
[ -z "$empty" ] || { echo "FAIL: a port with an empty range: $empty"; fail=1; }

# symbol group: each generator's ports in its port group; the common ones in none.
while read -r symbol group; do
  got=$(port_property "$symbol" http://lv2plug.in/ns/ext/port-groups#group)
  [ "$got" = "$group" ] || { echo "FAIL: $symbol is in group '$got', not $group"; fail=1; }
done <<'GROUPS'
chain_delta chain
distrib_function sine_robin
samplecast_vorfakts_9 samplecast
spratz_depth spratz
volume -
GROUPS
[ $fail -eq 0 ] && echo "gorlax.lv2: valid, $ports ports as the tables give them"
exit $fail
