#!/usr/bin/env bash
# The long monkey run: the random event test (tests/test_monkey.cpp) under
# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer, in several
# workers at once, each with its own seeds and its own log.
#   bash tests/monkey_run.sh [EVENTS] [WORKERS] [SEED]   (default 10000000 6, a fresh seed)
# Worker w runs the sequences from seed SEED + (w - 1) * 100000000, as many
# as give about EVENTS / WORKERS events.  Logs: build-monkey/logs/monkey.W.log
# (and monkey.W.txt, the same without the editor's beeps);
# the events of all workers are summed at the end.  A failing worker's log
# holds the failing seed and its events as an event script; the script is
# also kept as build-monkey/logs/fail.W.events, and the failure replays with
# the command the log gives (the worker's first seed and the number of
# sequences up to the failing one, since each sequence starts with the
# recovery copies of the one before):
#   TAMRO_MONKEY_SEED=S TAMRO_MONKEY_SEQUENCES=N build-monkey/test_monkey
# The build is the sanitizer build (Debug, TAMRO_SANITIZE) optimised at -O1,
# which the sanitizers check exactly as at -O0 at about twice the speed.
# CPUS (for example CPUS=0-5) pins the workers to those cores; SECS ends
# each worker after its sequence running at that many seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
events=${1:-10000000}
workers=${2:-6}
seed=${3:-$((RANDOM * 32768 + RANDOM))}
jobs=${JOBS:-6}
dir=build-monkey
logs=$dir/logs
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DTAMRO_SANITIZE=ON "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" >/dev/null
cmake --build "$dir" -j"$jobs" --target test_monkey
rm -rf "$logs"
mkdir -p "$logs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A sequence gives about 57 events (60 asked, some end early, some need a
# few Esc to get back to the command loop).
sequences=$(( (events / workers + 56) / 57 ))
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
echo "== monkey: $workers worker(s), $sequences sequences each, from seed $seed ($(date -u +%H:%M:%S) UTC)"
start=$(date +%s)
pids=()
for ((w = 1; w <= workers; w++)); do
  TAMRO_MONKEY_SEED=$((seed + (w - 1) * 100000000)) TAMRO_MONKEY_SEQUENCES=$sequences TAMRO_MONKEY_SECONDS=${SECS:-0} \
    "${pin[@]}" "$dir/test_monkey" > "$logs/monkey.$w.log" 2>&1 &
  pids+=($!)
done
status=0
total=0
for ((w = 1; w <= workers; w++)); do
  ok=1
  wait "${pids[$((w - 1))]}" || ok=0
  # The closing line: "monkey: N sequences, M events from seed S (...)"
  # (the editor's beeps, BEL on standard error, may stand in front of it).
  tr -d '\a' < "$logs/monkey.$w.log" > "$logs/monkey.$w.txt"
  line=$(grep -E '^monkey: [0-9]+ sequences, [0-9]+ events from seed' "$logs/monkey.$w.txt" | tail -1 || true)
  n=$(echo "$line" | awk '{print $4}')
  if [ $ok -eq 0 ] || [ -z "$line" ]; then
    status=1
    # Events up to the failure: the last progress line, then the script.
    n=$(grep -E '^monkey: [0-9]+ sequences, [0-9]+ events so far' "$logs/monkey.$w.txt" | tail -1 | awk '{print $4}' || true)
    sed -n '/the events as a script:/,/^\[  FAILED/p' "$logs/monkey.$w.txt" | sed '1d;$d' > "$logs/fail.$w.events"
    echo "FAIL: worker $w ($logs/monkey.$w.log, events in $logs/fail.$w.events):"
    grep -E 'Failure|seed [0-9]+:|ERROR: |runtime error|SUMMARY' "$logs/monkey.$w.txt" | head -5 || true
    tail -5 "$logs/monkey.$w.txt"
  else
    echo "worker $w: $line"
  fi
  total=$((total + ${n:-0}))
done
secs=$(( $(date +%s) - start ))
echo "monkey: $total events in ${secs}s across $workers worker(s) from seed $seed"
exit $status
