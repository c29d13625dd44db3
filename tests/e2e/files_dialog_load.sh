#!/usr/bin/env bash
# Headless run of the file commands: files named on the command line (one
# missing), FILE Load through the dialog with a pattern and list
# navigation, a directory typed in the dialog, a segment saved as WAV with
# the default name and loaded back, the DELETE question with five windows
# shown, and eXit.  Checks the state lines of the log and the saved bytes.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

mkdir sub
sox -r 8000 -n -r 8000 -b 16 -c 1 a.wav synth 800s sine 440 vol 0.5
sox -r 11025 -n -r 11025 -b 16 -c 1 c.wav synth 300s sine 200 vol 0.7
sox -r 16000 -n -r 16000 -b 16 -e signed-integer -c 2 sub/b.au synth 1000s sine 300 vol 0.6

cat > script.txt <<'S'
# the key that ends the wait after the missing file's message
Space
state
# FILE Load: a new window 3; list ../*.wav, take the second name
F
L
C-u
text ../*.wav
Enter
Tab
Down
Enter
Space
state
# FILE Load: a new window 4; go up, into sub, and load b.au
F
L
text ..
Enter
text sub
Enter
text b.au
Enter
Space
state
# save the whole of w4 as WAV under the name offered (b.wav)
F
A
W
*
Enter
Space
# and load it back into window 5
F
L
text b.wav
Enter
Space
state
# five windows shown: Load asks first; n keeps everything
F
L
n
state
F
X
y
S
TAMRO_VIDEO=headless TAMRO_EVENTS=script.txt TAMRO_LOG=log.txt "$tamro" a.wav missing.wav sub/b.au >out.txt 2>err.txt
rc=$?
check '[ $rc -eq 0 ]' "exit status is $rc"
check 'grep -q "^can.t open missing.wav" err.txt' "missing file named on standard error"

# state blocks, one per `state` line
awk '/^sig 0 /{n++} {print > ("state" n ".txt")}' log.txt
sigline() { grep "^sig $2 " "state$1.txt"; }
has() { sigline "$1" "$2" | grep -q -- "$3"; }

check 'has 1 1 "name=\"a.wav\" nsamp=800 nchan=1 bits=16 zero=0 adrate=8000 darate=8000 kind=0 ftype=8 dtype=3"' "a.wav in w1"
check 'has 1 2 "name=\"b.au\" nsamp=1000 nchan=2 bits=16 zero=0 adrate=16000 darate=16000 kind=0 ftype=5 dtype=3"' "b.au in w2"
check 'grep -q "^ui aw=1 fsw=1 lsw=2 " state1.txt' "two windows after start-up, w1 active"
check 'has 2 3 "name=\"../c.wav\" nsamp=300 nchan=1 bits=16 zero=0 adrate=11025 "' "c.wav through the list into w3"
check 'grep -q "^ui aw=3 fsw=1 lsw=3 " state2.txt' "w3 opened and active"
check 'has 3 4 "name=\"b.au\" nsamp=1000 nchan=2 .* ftype=5"' "b.au after the directory changes into w4"
check 'has 4 5 "name=\"b.wav\" nsamp=1000 nchan=2 bits=16 zero=0 adrate=16000 .* ftype=8 dtype=3"' "saved b.wav loaded back into w5"
check 'grep -q "^ui aw=5 fsw=1 lsw=5 " state4.txt' "five windows"
check 'grep -q "^msg  writing (WAV) output to file .b.wav. $" log.txt' "writing message"
check 'grep -q "^msg  Saved file .b.wav.\.$" log.txt' "saved message"
check 'grep -q "^msg  DELETE current contents of window? (y/N) $" log.txt' "delete question"
check 'diff <(grep "^sig" state4.txt) <(grep "^sig" state5.txt) >/dev/null' "answer n changes nothing"
check 'grep -q "^msg  Are you sure you want to EXIT? (y/N) $" log.txt' "exit question"

# The WAV written holds exactly the samples of the SND file.
/usr/bin/python3 - sub/b.au sub/b.wav <<'P' || { echo "FAIL: saved WAV samples"; fail=1; }
import struct, sys
au = open(sys.argv[1], 'rb').read()
off, size, enc, rate, ch = struct.unpack('>IIIII', au[4:24])
assert enc == 3 and rate == 16000 and ch == 2
a = struct.unpack('>%dh' % (size // 2), au[off:off + size])
w = open(sys.argv[2], 'rb').read()
assert w[:4] == b'RIFF' and w[8:16] == b'WAVEfmt '
tag, nc, r, bps, align, bits = struct.unpack('<HHIIHH', w[20:36])
assert (tag, nc, r, bps, align, bits) == (1, 2, 16000, 64000, 4, 16), (tag, nc, r, bps, align, bits)
assert w[36:40] == b'data'
d = struct.unpack('<I', w[40:44])[0]
assert d == 4000 and len(w) == 44 + d and struct.unpack('<I', w[4:8])[0] == 36 + d
b = struct.unpack('<%dh' % (d // 2), w[44:44 + d])
assert a == b
P
exit $fail
