#!/usr/bin/env bash
# Makes the window's tiled background data/gorsf1.png (committed; run again
# only to change its look): a 96 x 96 warm grey tile with a fine, seeded
# grain, soft enough that labels stay readable on it. Needs ImageMagick.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
convert -size 96x96 xc:'#cfc6b4' -seed 4711 -attenuate 0.35 +noise Gaussian \
        -blur 0x0.6 -fill '#b8ad98' -colorize 8% -depth 8 -strip "PNG24:$top/data/gorsf1.png"
