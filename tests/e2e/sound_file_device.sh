#!/usr/bin/env bash
# Sound through the file device on real speech (espeak-ng): INPUT Record
# takes exactly the first topsamp samples of TAMRO_ADC_FILE, Play writes
# exactly the played segment at its rate to TAMRO_DAC_FILE, the level meter
# runs to the file's end, and SET Time changes the record length.  Also: an
# unknown -p name is named on standard error and leaves no sound.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

espeak-ng -w speech.wav "the quick brown fox jumps over the lazy dog" || { echo "FAIL: espeak-ng"; exit 1; }

cat > script.txt <<'EOS'
# record one second at 10 kHz (the window's rate), then play all of it
I
R
Space
x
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
check 'grep -qx "msg  Record time = 1000 msec" log.txt' "record time of 10000 samples at 10 kHz"
check 'grep -q "^sig 1 name=\"\" nsamp=10000 nchan=1 bits=16 zero=0 adrate=10000 darate=10000" log.txt' "recorded entry"
check 'grep -qx "msg  Playing from \[Home\] to \[End\] " log.txt' "playing message"
check 'grep -qx "msg  ADC Input Level    \[ESC to exit\]" log.txt' "level meter title"
check 'grep -q "^settings def_rate=10000 topsamp=5000 .* iod_num=1 device=file " log.txt' "half a second is 5000 frames"
$py - <<'P' || fail=1
import scipy.io.wavfile as w
r_in, x = w.read('speech.wav')
r_out, y = w.read('dac.wav')
assert r_out == 10000, r_out
assert len(y) == 10000, len(y)
assert (y == x[:10000]).all(), "played samples differ from the recorded ones"
P

printf 'state\nC-c\n' > s2.txt
TAMRO_VIDEO=headless TAMRO_EVENTS=s2.txt TAMRO_LOG=log2.txt "$tamro" -p vmk >out2.txt 2>err2.txt
check 'grep -q "unknown sound device .vmk." err2.txt' "unknown device named"
check 'grep -q "device=null " log2.txt' "no sound after an unknown name"

exit $fail
