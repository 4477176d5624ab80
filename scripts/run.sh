#!/usr/bin/env bash
# Builds gorlax and starts it from build/, passing the arguments on:
#   scripts/run.sh            window with PortAudio output
#   scripts/run.sh aont       terminal menu, silent output
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/deps.sh" run
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$top/build" -j "$(nproc)" --target gorlax >&2
cd "$top/build"
exec ./gorlax "$@"
