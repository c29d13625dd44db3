#!/usr/bin/env bash
# Builds and runs every test twice: a normal build, and one under
# AddressSanitizer and UndefinedBehaviorSanitizer.  Fails on any failure or
# sanitizer report.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/deps.sh
jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
long_tests='^(BlockIo|DialogTest|Formats|LoadTest|SaveTest|Text|EditCommands|EditWorkers|Sigsize|Sigdel|Marks|MarkCommands|MarkAnswers|SegmentDialog|Modify|ModifyArithmetic|Undo[A-Za-z]*|Window|Waveform|Redraw|ScrollBox|ScrollMode|Layout|Readout|Title|ViewCommands|WindowCommands|GotoSamp|Summary|StatusLine|Spectrum|SetTime|SetRate|LongSignal)\.|^e2e_(files|edit|undo|display)_'
for kind in plain asan; do
  dir=build-test-$kind
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  [ $kind = asan ] && flags=(-DCMAKE_BUILD_TYPE=Debug -DTAMRO_SANITIZE=ON)
  echo "== $kind build"
  cmake -S . -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "== $kind tests"
  (cd "$dir" && ctest --output-on-failure -j"$jobs") || status=1
  # The file, edit and display tests once more with the frame limit at its top.
  if [ $kind = plain ]; then
    echo "== $kind tests with TAMRO_MAXFRAMES=134217728"
    (cd "$dir" && TAMRO_MAXFRAMES=134217728 ctest --output-on-failure -j"$jobs" -R "$long_tests") || status=1
  fi
done
exit $status
