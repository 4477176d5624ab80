#!/usr/bin/env bash
# Installs what is needed, then builds and runs the whole test suite three
# times: a plain build, AddressSanitizer + UndefinedBehaviorSanitizer, and
# ThreadSanitizer; then builds the libFuzzer targets of the terminal's input
# and of the patch file, the MIDI input and the MIDI file reader with clang and runs each for a few
# seconds from its seed corpus. The JACK tests start and stop their own JACK
# servers (dummy backend, a name of their own). Any failure, sanitizer report
# or fuzz crash fails the run.
#
# Much of a suite's time goes to the tests that run against real time, one
# at a time, mostly waiting: while a suite's tests run, the next build is
# made beside them at the lowest scheduling priority, so that it takes only
# the processor time the tests leave.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/deps.sh"

jobs="$(nproc)"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:allocator_may_return_null=1:suppressions=$top/tests/tsan.supp"
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"

configure() {
  local dir="$1" sanitize="$2"
  cmake -S "$top" -B "$top/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGORLAX_WERROR=ON \
        -DGORLAX_SANITIZE="$sanitize" > /dev/null
}

run_tests() {
  local dir="$1"
  echo "=== tests in $dir ==="
  (cd "$top/$dir" && ctest --output-on-failure -j "$jobs")
}

# A build beside the tests: started with start_build, waited for (and its
# output shown on failure) with end_build.
background_pid=""
start_build() {
  local dir="$1"
  shift
  echo "=== build $dir beside the tests ==="
  mkdir -p "$top/$dir"
  # A process group of its own, so that a failing suite stops all of it.
  setsid nice -n 19 cmake --build "$top/$dir" -j "$jobs" "$@" > "$top/$dir/build.log" 2>&1 &
  background_pid=$!
}
end_build() {
  local dir="$1" rc=0
  wait "$background_pid" || rc=$?
  background_pid=""
  if [ "$rc" -ne 0 ]; then
    tail -n 100 "$top/$dir/build.log"
    echo "The build of $dir failed (whole output: $dir/build.log)."
    exit 1
  fi
  echo "=== built $dir ==="
}
stop_background_build() {
  if [ -n "$background_pid" ]; then kill -- "-$background_pid" 2> /dev/null || true; fi
}
trap stop_background_build EXIT

# Each fuzz target runs on a copy of its seed corpus, so that the committed
# corpus does not grow; a crashing input is kept in build-fuzz/.
fuzz_one() {
  local dir="$1" target="$2" corpus_dir="$3" seconds="$4"
  shift 4
  local corpus rc=0
  corpus="$(mktemp -d)"
  cp "$corpus_dir"/* "$corpus"/
  "$dir/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$dir/" "$@" "$corpus" > "$dir/$target.log" 2>&1 || rc=$?
  rm -rf "$corpus"
  echo "--- $target"
  grep -E "^#[0-9]+ +DONE|^stat::number_of_executed_units|^Done " "$dir/$target.log" || true
  if [ "$rc" -ne 0 ]; then
    tail -n 60 "$dir/$target.log"
    echo "The fuzz target $target failed; the input is in $dir/ (crash-*, timeout-*, leak-*)."
    return 1
  fi
}

fuzz_targets=(gorlax_fuzz_terminal gorlax_fuzz_patch gorlax_fuzz_midi gorlax_fuzz_midi_file gorlax_fuzz_lv2)
configure_fuzz() {
  CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGORLAX_WERROR=ON \
        -DGORLAX_FUZZ=ON > /dev/null
}

run_fuzz() {
  local dir="$top/build-fuzz" seconds="${GORLAX_FUZZ_SECONDS:-15}"
  echo "=== fuzz (clang, libFuzzer, AddressSanitizer + UBSan) ==="
  fuzz_one "$dir" gorlax_fuzz_terminal "$top/tests/fuzz/terminal" "$seconds" -dict="$top/tests/fuzz/terminal.dict"
  fuzz_one "$dir" gorlax_fuzz_patch "$top/tests/fuzz/patch" "$seconds" -dict="$top/tests/fuzz/patch.dict"
  fuzz_one "$dir" gorlax_fuzz_midi "$top/tests/fuzz/midi" "$seconds"
  fuzz_one "$dir" gorlax_fuzz_lv2 "$top/tests/fuzz/lv2" "$seconds"
  # A small reader: a few seconds cover it.
  fuzz_one "$dir" gorlax_fuzz_midi_file "$top/tests/fuzz/midi_file" "${GORLAX_FUZZ_MIDI_FILE_SECONDS:-5}" \
      -dict="$top/tests/fuzz/midi_file.dict"
}

configure build ""
configure build-asan asan
configure build-tsan tsan
configure_fuzz
echo "=== build build ==="
cmake --build "$top/build" -j "$jobs"
start_build build-asan
run_tests build
end_build build-asan
start_build build-tsan
run_tests build-asan
end_build build-tsan
start_build build-fuzz --target "${fuzz_targets[@]}"
run_tests build-tsan
end_build build-fuzz
run_fuzz
echo "All test suites and the fuzz run passed."
