#!/usr/bin/env bash
# lv2bench (lilv-utils) runs gorlax.lv2 from the build folder: 10 s of audio
# in blocks of 1024 frames. The figure (seconds of processing) is printed for
# the record, not judged: speed belongs in benchmarks, not in tests.
#
# Usage: lv2bench_run.sh BUILD_FOLDER
set -euo pipefail
out=$(LV2_PATH="$1" lv2bench -b 1024 -n 480000 https://gorlax.invalid/lv2 2>/dev/null)
echo "$out"
echo "$out" | grep -Eq '^[0-9.]+ https://gorlax.invalid/lv2$' || { echo "FAIL: lv2bench did not run the plugin"; exit 1; }
