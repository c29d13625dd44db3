#!/usr/bin/env bash
# Writes the README's screenshots into docs/ with the editor itself (headless,
# through the event script's `shot`): the main screen with two signals and
# marks, a spectrum in the clip window, the formant listing, the file-name
# dialog, scroll mode and the live vocal-tract display (file device fed with
# the spoken vowels).  The spectrogram pictures come from tools/make_vowels.sh.
# Run from the source tree: tools/make_screens.sh [build/tamro]
set -euo pipefail
bin=$(realpath "${1:-build/tamro}")
docs=$(pwd)/docs
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp examples/sentence.wav examples/stereo.wav examples/vowel.wav examples/vowels.wav "$tmp"
cd "$tmp"
run() { TAMRO_VIDEO=headless TAMRO_EVENTS=s.txt "$bin" "$@" 2>/dev/null; }

# Marks A and B around a vowel of the sentence, its spectrum, its formants,
# then the file-name dialog listing *.wav.
cat > s.txt <<S
rclick 228 110
rclick 262 110
shot $docs/screen.png
T
F
A
B
shot $docs/screen_spectrum.png
C
F
A
B
shot $docs/screen_formants.png
Esc
F
L
text *.wav
Enter
shot $docs/screen_dialog.png
Esc
Esc
C-c
S
run sentence.wav stereo.wav

# Scroll mode, scrolling by itself at the slowest rate.
printf 'Tab\nF5\n>\nwait 40\nshot %s/screen_scroll.png\nEsc\nC-c\n' "$docs" > s.txt
run sentence.wav stereo.wav

# INPUT Area on spoken vowels through the file device.
printf 'I\nA\nwait 200\nshot %s/screen_area.png\nEsc\nC-c\n' "$docs" > s.txt
TAMRO_ADC_FILE=vowels.wav run -p file
