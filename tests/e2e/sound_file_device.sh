#!/usr/bin/env bash
# Sound through the file device on real speech (espeak-ng): INPUT Record
# takes exactly the first record time of TAMRO_ADC_FILE at the file's own
# rate (22050 Hz, not the window's 10000 Hz: it says so), Play writes
# exactly the played segment at its rate to TAMRO_DAC_FILE, the level meter
# runs to the file's end, and SET Time changes the record length.  Also: an
# unknown -p name is named on standard error and leaves no sound.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

espeak-ng -w speech.wav "the quick brown fox jumps over the lazy dog" || { echo "FAIL: espeak-ng"; exit 1; }
espeak-ng -w vowel22.wav "aaaaaah" && sox vowel22.wav -r 10000 vowel.wav || { echo "FAIL: espeak-ng, sox"; exit 1; }

cat > script.txt <<'EOS'
# record one second (the record time) at the file's 22050 Hz, then play all of it
I
R
Space
x
y
state
P
*
state
# the level meter on the whole file, then half a second of record time
I
L
S
T
text 0.5
Enter
state
C-c
EOS
TAMRO_VIDEO=headless TAMRO_EVENTS=script.txt TAMRO_LOG=log.txt TAMRO_ADC_FILE=speech.wav \
  TAMRO_DAC_FILE=dac.wav timeout 60 "$tamro" -p file >out.txt 2>err.txt
rc=$?
check '[ $rc -eq 0 ]' "status $rc"
check 'grep -qx "msg  Recorded at 22050 Hz, the rate of the input file (not 10000 Hz). " log.txt' "the rate of the file is named"
check 'grep -qx "msg  Record time = 1000 msec" log.txt' "record time of one second"
check 'grep -q "^sig 1 name=\"\" nsamp=22050 nchan=1 bits=16 zero=0 adrate=22050 darate=22050" log.txt' "recorded entry at the file's rate"
check 'grep -qx "msg  Playing from \[Home\] to \[End\] " log.txt' "playing message"
check 'grep -qx "msg  ADC Input Level    \[ESC to exit\]" log.txt' "level meter title"
check 'grep -q "^settings def_rate=10000 topsamp=11025 .* iod_num=1 device=file " log.txt' "half a second at 22050 Hz is 11025 frames"
$py - <<'P' || fail=1
import scipy.io.wavfile as w
r_in, x = w.read('speech.wav')
r_out, y = w.read('dac.wav')
assert r_in == 22050, r_in
assert r_out == 22050, r_out
assert len(y) == 22050, len(y)
assert (y == x[:22050]).all(), "played samples differ from the recorded ones"
P

printf 'state\nC-c\n' > s2.txt
TAMRO_VIDEO=headless TAMRO_EVENTS=s2.txt TAMRO_LOG=log2.txt "$tamro" -p vmk >out2.txt 2>err2.txt
check 'grep -q "unknown sound device .vmk." err2.txt' "unknown device named"
check 'grep -q "device=null " log2.txt' "no sound after an unknown name"

# Relative device file names mean the start directory, also after loading a
# file from another one.
mkdir sub && cp vowel.wav sub/
printf 'Enter\nC-c\n' > s4.txt
TAMRO_VIDEO=headless TAMRO_EVENTS=s4.txt TAMRO_DAC_FILE=dac4.wav "$tamro" -p file sub/vowel.wav >out4.txt 2>err4.txt
check '[ -s dac4.wav ] && [ ! -e sub/dac4.wav ]' "the play file lands in the start directory"

# The vocal-tract display on a spoken vowel at 10 kHz: the screen when the
# file has run out, then Esc.
printf 'I\nA\nshot area.png\nEsc\nstate\nC-c\n' > s3.txt
TAMRO_VIDEO=headless TAMRO_EVENTS=s3.txt TAMRO_LOG=log3.txt TAMRO_ADC_FILE=vowel.wav timeout 60 "$tamro" -p file >out3.txt 2>err3.txt
check '[ $? -eq 0 ]' "area display run"
check 'grep -qx "msg  ADC Input Level    &    Area of the .vocal tract.   \[ESC to exit\]" log3.txt' "area display title"
PYTHONPATH="$lib${PYTHONPATH:+:$PYTHONPATH}" $py - <<'P' || fail=1
import png
px = png.Image('area.png').rgb
white, blue = (255, 255, 255), (0, 0, 170)
bottoms = []
for j in range(12):
    x = 166 + 39 * j + 19
    assert px(x, 1) == white, (j, px(x, 1))
    y = 1
    while y + 1 < 360 and px(x, y + 1) == white:
        y += 1
    bottoms.append(y)
assert all(2 <= b <= 358 for b in bottoms), bottoms
assert max(bottoms) == 358, "a dominant section reaches Y1 - 2: %s" % bottoms
assert len(set(bottoms)) > 4, "the areas differ along the tract: %s" % bottoms
assert px(163, 200) == blue and px(636, 300) == blue, "area panel background"
P

exit $fail
