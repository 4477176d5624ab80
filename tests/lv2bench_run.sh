#!/usr/bin/env bash
# lv2bench (lilv-utils) runs gorlax.lv2 from the build folder: 10 s of audio
# in blocks of 1024 frames. The figure (seconds of processing) is printed for
# the record, not judged: speed belongs in benchmarks, not in tests.
#
# Usage: lv2bench_run.sh BUILD_FOLDER
set -euo pipefail
# A sanitizer build's plugin: its runtime preloaded into lv2bench (whose own
# leaks are not ours to report).
host_env=()
if [ -n "${GORLAX_LV2_HOST_PRELOAD:-}" ]; then
  host_env=(env LD_PRELOAD="$GORLAX_LV2_HOST_PRELOAD" ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0")
fi
out=$(LV2_PATH="$1" "${host_env[@]}" lv2bench -b 1024 -n 480000 https://gorlax.invalid/lv2 2>/dev/null)
echo "$out"
echo "$out" | grep -Eq '^[0-9.]+ https://gorlax.invalid/lv2$' || { echo "FAIL: lv2bench did not run the plugin"; exit 1; }
