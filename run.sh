#!/usr/bin/env bash
# Installs what is missing, builds the editor and starts it on the bundled spoken
# example.  Extra arguments go to the editor instead of the example.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tamro
if [ $# -gt 0 ]; then exec build/tamro "$@"; fi
exec build/tamro examples/sentence.wav
