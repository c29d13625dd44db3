#!/usr/bin/env bash
# Headless runs at the limits of files: a save under `ulimit -f 64` is
# reported and the editor lives on with the old file kept; a FIFO with no
# writer and a bare name of 80 characters named at start-up are refused on
# standard error without a hang, and the good file beside them loads.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

# A 300 KB 16-bit mono WAV (150000 frames).
$py - <<'P'
import struct
n = 150000
data = b''.join(struct.pack('<h', (i * 37) % 20000 - 10000) for i in range(n))
hdr = b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, 1, 16000, 32000, 2, 16)
open('in.wav', 'wb').write(hdr + b'data' + struct.pack('<I', len(data)) + data)
P
cp in.wav orig.wav

# FILE Save of the whole signal over in.wav itself, with a 64 KB limit.
printf 'F\nS\nHome\nEnd\nEnter\ny\nSpace\nstate\nC-c\n' > save.txt
(ulimit -f 64; TAMRO_VIDEO=headless TAMRO_EVENTS=save.txt TAMRO_LOG=save.log timeout 20 "$tamro" in.wav >/dev/null 2>err.txt)
rc=$?
check '[ $rc -eq 0 ]' "run under ulimit -f 64 ends with status $rc, not 0"
check "grep -q \"^msg  Error writing file 'in.wav'. \$\" save.log" "write error reported"
check '! grep -q "Saved file" save.log' "no success reported"
check 'cmp -s in.wav orig.wav' "old file kept"
check '[ -z "$(ls | grep tamro-)" ]' "no temporary file left"
check 'grep -q "^sig 1 name=\"in.wav\" nsamp=150000 " save.log' "signal still in its window"

# A FIFO and an 80-character bare name on the command line, then a good file.
mkfifo pipe.wav
long=$(printf 'k%.0s' $(seq 76)).wav
cp in.wav "$long"
printf 'Space\nstate\nC-c\n' > start.txt   # Space answers "Press any key"
TAMRO_VIDEO=headless TAMRO_EVENTS=start.txt TAMRO_LOG=start.log timeout 20 "$tamro" pipe.wav "$long" in.wav </dev/null >/dev/null 2>err.txt
rc=$?
check '[ $rc -eq 0 ]' "start-up with a FIFO ends with status $rc, not 0 (124: it hung)"
check 'grep -qx "can.t open pipe.wav" err.txt' "FIFO refused on standard error"
check "grep -qx \"can.t open $long\" err.txt" "80-character name refused on standard error"
check 'grep -q "^sig 1 name=\"in.wav\" nsamp=150000 " start.log' "the good file loads into window 1"
exit $fail
