#!/usr/bin/env bash
# Soak test of the terminal interface under a sanitizer build: random
# sessions of `gorlax aont` (notes, generator switches, SineGrass values,
# recorder commands with pauses), each ended by "end", the end of input,
# SIGTERM or SIGINT, often in the middle of a recording. After each session:
#   - the exit status is 0 and standard error holds no sanitizer report;
#   - every recording announced exists, holds whole "%f" lines, and its
#     lines plus the samples announced as lost make whole blocks of 1024
#     ("written." means nothing lost);
#   - no recording file was made that was not announced.
# Usage: scripts/soak.sh MINUTES [asan|tsan]   (default asan)
# Failing sessions are kept under the folder named at the end.
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
minutes="${1:?usage: soak.sh MINUTES [asan|tsan]}"
san="${2:-asan}"
case "$san" in asan|tsan) ;; *) echo "sanitizer must be asan or tsan" >&2; exit 2 ;; esac
build="$top/build-$san"

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:allocator_may_return_null=1:suppressions=$top/tests/tsan.supp"
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGORLAX_WERROR=ON -DGORLAX_SANITIZE="$san" >/dev/null
cmake --build "$build" -j 2 --target gorlax >/dev/null || { echo "build failed" >&2; exit 2; }
bin="$build/gorlax"

# A program that died must not take this script with it when it writes on.
trap '' PIPE
keep="$(mktemp -d /tmp/gorlax-soak-XXXXXX)"
sessions=0 recordings=0 incomplete=0 samples=0 failures=0
deadline=$(( $(date +%s) + minutes * 60 ))

pick() { local a=("$@"); echo "${a[RANDOM % ${#a[@]}]}"; }
pause() { sleep "0.$(printf '%02d' $((RANDOM % 40)))"; }

# One random command (a SineGrass command brings its values and the empty line).
command_lines() {
  case $((RANDOM % 10)) in
    0|1|2) echo $((24 + RANDOM % 73)) ;;
    3) pick chai robi gras nade samp spra ;;
    4) echo grmo; for _ in $(seq $((1 + RANDOM % 3))); do echo $((RANDOM % 2)); done; echo ;;
    5) pick grhf grll; for _ in $(seq $((1 + RANDOM % 3))); do echo "0.$((RANDOM % 1000))"; done; echo ;;
    *) pick rec1 rec1 rec0 rec0 reca recz rec ;;
  esac
}

fail() {
  failures=$((failures + 1))
  echo "session $sessions: FAIL: $*"
  cp -r "$work" "$keep/session-$sessions" 2>/dev/null
}

# Checks the recordings of a session; the session's output is in $work/out.
check_recordings() {
  local out="$work/out" path lines bad lost
  declare -A lost_of=() announced=()
  while IFS= read -r line; do
    # (A prompt printed without a newline may stand before the path.)
    if [[ "$line" =~ (/tmp/[A-Za-z]{7}\.txt)\ written\.$ ]]; then
      path="${BASH_REMATCH[1]}"; lost=0
    elif [[ "$line" =~ (/tmp/[A-Za-z]{7}\.txt)\ could\ not\ be\ written\.(\ ([0-9]+)\ samples\ lost\.)?$ ]]; then
      path="${BASH_REMATCH[1]}"; lost="${BASH_REMATCH[3]:-0}"; incomplete=$((incomplete + 1))
    else
      continue
    fi
    recordings=$((recordings + 1))
    announced[$path]=1
    lost_of[$path]=$(( ${lost_of[$path]:-0} + lost ))
  done < "$out"
  for path in "${!announced[@]}"; do
    if [ ! -f "$path" ]; then
      [ "${lost_of[$path]}" -gt 0 ] || fail "$path announced but missing"
      continue
    fi
    lines=$(wc -l < "$path")
    bad=$(grep -cvE '^-?[0-9]+\.[0-9]{6}$' "$path")
    [ "$bad" -eq 0 ] || fail "$path: $bad lines that are not whole \"%f\" lines"
    [ ! -s "$path" ] || [ "$(tail -c 1 "$path" | od -An -c | tr -d ' ')" = '\n' ] || fail "$path: cut-off last line"
    [ $(( (lines + lost_of[$path]) % 1024 )) -eq 0 ] ||
      fail "$path: $lines lines + ${lost_of[$path]} lost is not a whole number of blocks"
    samples=$((samples + lines))
  done
  # Every file made under a name drawn in this session was announced.
  for name in $(grep -oE 'THE PATCH_-SYLB- NAME = [A-Za-z]{7}' "$out" | awk '{print $NF}' | sort -u); do
    path="/tmp/$name.txt"
    [ -e "$path" ] && [ -z "${announced[$path]:-}" ] && fail "$path was made but never announced"
    rm -f "$path"
  done
}

while [ "$(date +%s)" -lt "$deadline" ]; do
  sessions=$((sessions + 1))
  work="$(mktemp -d)"
  mkfifo "$work/in"
  (cd "$build" && exec "$bin" aont) <"$work/in" >"$work/out" 2>"$work/err" &
  pid=$!
  exec 3>"$work/in"
  ending=$(pick end eof term int)
  for _ in $(seq $((5 + RANDOM % 35))); do
    command_lines >&3 2>/dev/null
    pause
  done
  echo "ending: $ending" >"$work/ending"
  case "$ending" in
    end) echo end >&3 2>/dev/null; exec 3>&- ;;
    eof) exec 3>&- ;;
    term) kill -TERM "$pid" 2>/dev/null ;;
    int) kill -INT "$pid" 2>/dev/null ;;
  esac
  for _ in $(seq 1200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    fail "did not end within two minutes after the $ending"
  fi
  wait "$pid"
  rc=$?
  exec 3>&- 2>/dev/null
  [ "$rc" -eq 0 ] || fail "exit status $rc after the $ending"
  if grep -qE 'ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|runtime error:|SUMMARY: [A-Za-z]+Sanitizer' "$work/err"; then
    fail "sanitizer report"
  fi
  check_recordings
  rm -rf "$work"
done

echo "soak $san, $minutes min: sessions $sessions, recordings $recordings ($incomplete announced incomplete)," \
     "samples checked $samples, failures $failures"
if [ "$failures" -gt 0 ]; then
  echo "failing sessions kept in $keep"
  exit 1
fi
rmdir "$keep"
