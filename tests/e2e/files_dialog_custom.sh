#!/usr/bin/env bash
# Headless run of custom load: a big-endian raw file from sox behind a
# 512-byte header, loaded through FILE Custom_load and the dialog, saved as
# WAV under the name offered and compared with sox's own reading; a
# cancelled Load changes nothing; and the -h option forcing the headerless
# reader from the command line.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

sox -r 8000 -n -r 8000 -b 16 -e signed-integer -B -c 1 -t raw body.raw synth 500s sine 300 vol 0.8
head -c 512 /dev/zero | tr '\0' 'h' > hdr.raw
cat body.raw >> hdr.raw

cat > script.txt <<'S'
F
C
text 512
Enter
text 0
Enter
2
y
text hdr.raw
Enter
Space
state
# a cancelled Load: a new window opens for it and closes again
F
L
Esc
state
# save the whole signal as WAV under the name offered (hdr.wav)
F
A
W
*
Enter
Space
F
X
y
S
TAMRO_VIDEO=headless TAMRO_EVENTS=script.txt TAMRO_LOG=log.txt "$tamro" >out.txt 2>err.txt
rc=$?
check '[ $rc -eq 0 ]' "exit status is $rc"
awk '/^sig 0 /{n++} {print > ("state" n ".txt")}' log.txt
check 'grep -q "^sig 1 name=\"hdr.raw\" nsamp=500 nchan=1 bits=16 zero=0 adrate=10000 .* ftype=6 dtype=3" state1.txt' "custom load of hdr.raw"
check 'grep -q "^msg  File Header size \[0 bytes\] ?  $" log.txt' "header question"
check 'grep -q "^msg  Swap bytes (y/N) ? $" log.txt' "swap question"
check 'grep -q "^settings .*file_type=6" state1.txt' "save type headerless after the load"
check 'diff <(grep "^sig 1 \|^settings" state1.txt) <(grep "^sig 1 \|^settings" state2.txt) >/dev/null' "cancelled Load changes nothing"
check 'grep -q "^ui aw=1 fsw=1 lsw=1 " state2.txt' "the window opened for the cancelled Load is closed"
check 'grep -q "^msg  Saved file .hdr.wav.\.$" log.txt' "saved as hdr.wav"

# The samples loaded are the ones sox wrote (sox reads the WAV back).
sox hdr.wav -t raw -e signed-integer -b 16 -L back.raw
/usr/bin/python3 - body.raw back.raw <<'P' || { echo "FAIL: samples through custom load"; fail=1; }
import struct, sys
a = open(sys.argv[1], 'rb').read()
b = open(sys.argv[2], 'rb').read()
assert len(a) == len(b) == 1000, (len(a), len(b))
assert struct.unpack('>500h', a) == struct.unpack('<500h', b)
assert max(struct.unpack('>500h', a)) > 20000
P

# -h 512: every file headerless with a 512-byte header (read little-endian).
printf 'state\nC-c\n' > script2.txt
TAMRO_VIDEO=headless TAMRO_EVENTS=script2.txt TAMRO_LOG=log2.txt "$tamro" -h 512 hdr.raw >out2.txt 2>err2.txt
check '[ $? -eq 0 ]' "-h run status"
check 'grep -q "^sig 1 name=\"hdr.raw\" nsamp=500 nchan=1 .* ftype=6 dtype=3" log2.txt' "-h 512 loads 500 frames"
exit $fail
