#!/usr/bin/env bash
# Builds the fuzz targets with clang++ (build-fuzz), runs every seed of the
# corpus once, then fuzzes each target for a bounded time with a per-input
# time limit.  Fails on any crash, hang, leak or sanitizer report; the
# input that caused it is kept in build-fuzz/artifacts.
#   bash tests/fuzz/run.sh [SECONDS_PER_TARGET] [WORKERS]   (default 60 1)
# WORKERS processes fuzz each target at once, sharing one working corpus
# (libFuzzer reloads what the others add).  Every worker writes its own log,
# build-fuzz/logs/TARGET.WORKER.log; the executions of all workers are summed
# per target and in total at the end.  FUZZ_SECS_TARGET (for example
# FUZZ_SECS_load=3000) gives one target a time of its own.
# The long run (about an hour, four workers, the loading target longest):
#   FUZZ_SECS_load=3000 bash tests/fuzz/run.sh 300 4
set -euo pipefail
cd "$(dirname "$0")/../.."
secs=${1:-60}
workers=${2:-1}
jobs=${JOBS:-6}
dir=build-fuzz
logs=$dir/logs
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMRO_FUZZ=ON >/dev/null
cmake --build "$dir" -j"$jobs" --target fuzz_load fuzz_lst fuzz_script fuzz_textgrid fuzz_font
mkdir -p "$dir/artifacts"
rm -rf "$logs"
mkdir -p "$logs"
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/fuzz/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
total=0
failed=0
targets=(load lst script textgrid font)
# The executions one log reports (0 when it has no final figures).
execs() { grep -E '^stat::number_of_executed_units' "$1" | awk '{s += $2} END {print s + 0}'; }
for t in "${targets[@]}"; do
  seeds=tests/fuzz/corpus/$t
  var=FUZZ_SECS_$t
  tsecs=${!var:-$secs}
  work=$(mktemp -d)
  cp "$seeds"/* "$work"/
  echo "== fuzz_$t: the seeds, then ${tsecs}s with $workers worker(s)"
  # Standard output closed (-close_fd_mask=1): libsndfile's SDS reader
  # prints a line there for every damaged packet, gigabytes in a long run;
  # the targets report on standard error.
  opts=(-timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 -artifact_prefix="$dir/artifacts/$t-" -print_final_stats=1)
  if ! "$dir/fuzz_$t" "${opts[@]}" -runs=0 "$seeds" > "$logs/$t.seeds.log" 2>&1; then
    echo "FAIL: fuzz_$t on its seeds"; tail -40 "$logs/$t.seeds.log"; status=1; failed=$((failed + 1))
    rm -rf "$work"
    continue
  fi
  pids=()
  for ((w = 1; w <= workers; w++)); do
    "$dir/fuzz_$t" "${opts[@]}" -max_total_time="$tsecs" -seed=$((RANDOM * 32768 + RANDOM + w)) "$work" \
      > "$logs/$t.$w.log" 2>&1 &
    pids+=($!)
  done
  sum=0
  bad=0
  for ((w = 1; w <= workers; w++)); do
    if ! wait "${pids[$((w - 1))]}"; then
      echo "FAIL: fuzz_$t worker $w ($logs/$t.$w.log)"; tail -40 "$logs/$t.$w.log"; bad=1
    fi
    n=$(execs "$logs/$t.$w.log")
    echo "fuzz_$t worker $w: $n executions"
    sum=$((sum + n))
  done
  echo "fuzz_$t: $sum executions in total"
  total=$((total + sum))
  if [ $bad -ne 0 ]; then status=1; failed=$((failed + 1)); fi
  rm -rf "$work"
done
echo "fuzz: $total executions across the targets"
echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
exit $status
