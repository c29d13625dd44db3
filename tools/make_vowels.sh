#!/usr/bin/env bash
# Writes examples/vowels.wav (a spoken vowel sequence, 16 kHz, 16-bit mono,
# from espeak-ng through sox, silence trimmed at both ends) and, with a built
# editor, the spectrogram screenshots docs/spectrogram_wide.png (wideband
# over the waveform) and docs/spectrogram_narrow.png (narrowband, maximised).
# Needs espeak-ng and sox.  Run from the source tree: tools/make_vowels.sh [build/tamro]
set -euo pipefail
bin=${1:-build/tamro}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
espeak-ng -v en -s 110 -g 2 -w "$tmp/v.wav" "ah ee oo ai"
sox "$tmp/v.wav" -r 16000 -b 16 -c 1 examples/vowels.wav \
    silence 1 0.01 0.5% reverse silence 1 0.01 0.5% reverse
printf 'F7\nshot %s/wide.png\nF8\nF4\nshot %s/narrow.png\n' "$tmp" "$tmp" > "$tmp/s.txt"
TAMRO_VIDEO=headless TAMRO_EVENTS="$tmp/s.txt" "$bin" examples/vowels.wav examples/vowels.wav 2>/dev/null
cp "$tmp/wide.png" docs/spectrogram_wide.png
cp "$tmp/narrow.png" docs/spectrogram_narrow.png
