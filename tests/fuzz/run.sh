#!/usr/bin/env bash
# Builds the fuzz targets with clang++ (build-fuzz), runs every seed of the
# corpus once, then fuzzes each target for a bounded time with a per-input
# time limit.  Fails on any crash, hang, leak or sanitizer report; the
# input that caused it is kept in build-fuzz/artifacts.
#   bash tests/fuzz/run.sh [SECONDS_PER_TARGET]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/../.."
secs=${1:-60}
jobs=${JOBS:-6}
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMRO_FUZZ=ON >/dev/null
cmake --build "$dir" -j"$jobs" --target fuzz_load fuzz_lst fuzz_script fuzz_textgrid
mkdir -p "$dir/artifacts"
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/fuzz/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for t in load lst script textgrid; do
  seeds=tests/fuzz/corpus/$t
  work=$(mktemp -d)
  cp "$seeds"/* "$work"/
  echo "== fuzz_$t: the seeds, then ${secs}s"
  opts=(-timeout=10 -rss_limit_mb=2048 -artifact_prefix="$dir/artifacts/$t-" -print_final_stats=1)
  if ! "$dir/fuzz_$t" "${opts[@]}" -runs=0 "$seeds" > "$dir/fuzz_$t.seeds.log" 2>&1; then
    echo "FAIL: fuzz_$t on its seeds"; tail -40 "$dir/fuzz_$t.seeds.log"; status=1
  elif ! "$dir/fuzz_$t" "${opts[@]}" -max_total_time="$secs" "$work" > "$dir/fuzz_$t.log" 2>&1; then
    echo "FAIL: fuzz_$t"; tail -40 "$dir/fuzz_$t.log"; status=1
  else
    grep -E '^stat::number_of_executed_units' "$dir/fuzz_$t.log" | sed "s/^/fuzz_$t /"
  fi
  rm -rf "$work"
done
[ $status -eq 0 ] && echo "fuzz: 4 passed, 0 failed" || echo "fuzz: failures above"
exit $status
