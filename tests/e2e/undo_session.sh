#!/usr/bin/env bash
# Headless session of undo and redo on a WAV made by sox: the loads named on
# the command line are not steps; a cut and a paste are undone, the signal
# saved, which gives the original samples back; the mark and the cut are
# redone and saved again.  The log's messages and settings lines are checked.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

sox -r 8000 -n -r 8000 -b 16 -e signed-integer -c 1 a.wav synth 4000s sine 440 vol 0.7

cat > script.txt <<'EOS'
C-z
state
click 200 100
Ins
a
click 400 100
Ins
b
E
T
a
b
E
P
b
state
C-z
C-z
C-z
state
F
A
W
*
C-u
text undone.wav
Enter
Space
C-y
C-y
state
F
A
W
*
C-u
text redone.wav
Enter
Space
C-c
EOS
TAMRO_VIDEO=headless TAMRO_EVENTS=script.txt TAMRO_LOG=log.txt "$tamro" a.wav >out.txt 2>err.txt
rc=$?
check '[ $rc -eq 0 ]' "exit status $rc: $(cat err.txt)"
check 'grep -qx "msg  Nothing to undo. " log.txt' 'Ctrl-Z right after start-up has nothing to undo'
check 'grep -q "^msg  Undone: Paste of w1 (" log.txt' 'the paste is undone first'
check 'grep -q "^msg  Undone: Cut of w1 (" log.txt' 'then the cut'
check 'grep -q "^msg  Undone: Insert mark of w1 $" log.txt' 'then the mark B'
check 'grep -q "^msg  Redone: Cut of w1 (" log.txt' 'the cut is redone'
settings=$(grep '^settings ' log.txt | sed 's/.* undo=/undo=/' | tr '\n' ' ')
check '[[ "$settings" =~ ^undo=0\ redo=0\ undo_bytes=0\ undo=4\ redo=0\ undo_bytes=[0-9]+\ undo=1\ redo=3\ undo_bytes=[0-9]+\ undo=3\ redo=1\  ]]' "settings lines: $settings"
check '[ -f undone.wav ] && [ -f redone.wav ]' 'both files saved'
/usr/bin/python3 - <<'P' || fail=1
import sys, wave
import numpy as np
def samples(path):
    with wave.open(path, 'rb') as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype='<i2')
a, u, r = samples('a.wav'), samples('undone.wav'), samples('redone.wav')
ok = True
if not np.array_equal(a, u):
    print('FAIL: the undone signal differs from the original'); ok = False
if len(r) >= len(a):
    print('FAIL: the redone cut is not in the second file: %d frames of %d' % (len(r), len(a))); ok = False
sys.exit(0 if ok else 1)
P
exit $fail
