#!/usr/bin/env bash
# Installs what is needed, then builds and runs the whole test suite three
# times: a plain build, AddressSanitizer + UndefinedBehaviorSanitizer, and
# ThreadSanitizer. Any failure or sanitizer report fails the run.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/deps.sh"

jobs="$(nproc)"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:allocator_may_return_null=1:suppressions=$top/tests/tsan.supp"
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"

run_suite() {
  local dir="$1" sanitize="$2"
  echo "=== build $dir (sanitize: ${sanitize:-none}) ==="
  cmake -S "$top" -B "$top/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGORLAX_WERROR=ON \
        -DGORLAX_SANITIZE="$sanitize" > /dev/null
  cmake --build "$top/$dir" -j "$jobs"
  (cd "$top/$dir" && ctest --output-on-failure -j "$jobs")
}

run_suite build ""
run_suite build-asan asan
run_suite build-tsan tsan
echo "All test suites passed."
