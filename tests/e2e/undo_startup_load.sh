#!/usr/bin/env bash
# Headless run with an undo budget of 1 MB and a WAV of 2^20 frames (2 MB):
# the load named on the command line goes into an empty window, loses
# nothing and says nothing about undo; Ctrl-Z right after start-up has
# nothing to undo.  FILE Load of the same file into the new window beside
# it is a step: Ctrl-Z empties that window, Ctrl-Y brings the signal back.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

$py - <<'P'
import wave
import numpy as np
n = 1 << 20
x = ((np.arange(n) * 37) % 20000 - 10000).astype('<i2')
w = wave.open('big.wav', 'wb')
w.setnchannels(1); w.setsampwidth(2); w.setframerate(16000)
w.writeframes(x.tobytes())
w.close()
P

cat > script.txt <<'EOS'
C-z
state
F
L
text big.wav
Enter
Space
state
C-z
state
C-y
state
C-c
EOS
TAMRO_UNDO_MB=1 TAMRO_VIDEO=headless TAMRO_EVENTS=script.txt TAMRO_LOG=log.txt timeout 60 "$tamro" big.wav >out.txt 2>err.txt
rc=$?
check '[ $rc -eq 0 ]' "exit status $rc: $(cat err.txt)"
check '! grep -q "too large to undo" log.txt' 'no load says it is too large to undo'
check 'grep -qx "msg  Nothing to undo. " log.txt' 'Ctrl-Z right after start-up has nothing to undo'
check 'grep -qx "msg  Undone: Load of w2 (0:1048576) " log.txt' 'the load into window 2 is undone'
check 'grep -qx "msg  Redone: Load of w2 (0:1048576) " log.txt' 'and redone'
# Window 2 after each state item: loaded, emptied by undo, back by redo;
# window 1 keeps the start-up signal throughout.
w2=$(grep '^sig 2 ' log.txt | sed 's/^sig 2 name="\([^"]*\)" nsamp=\([0-9]*\) .*/\1:\2/' | tr '\n' ' ')
check '[ "$w2" = ":0 big.wav:1048576 :0 big.wav:1048576 " ]' "window 2 at the four states: $w2"
w1=$(grep -c '^sig 1 name="big.wav" nsamp=1048576 ' log.txt)
check '[ "$w1" -eq 4 ]' "window 1 holds the start-up signal at every state ($w1 of 4)"
steps=$(grep '^settings ' log.txt | sed 's/.* undo=\([0-9]*\) redo=\([0-9]*\) .*/\1\/\2/' | tr '\n' ' ')
check '[ "$steps" = "0/0 1/0 0/1 1/0 " ]' "undo/redo counts at the four states: $steps"
exit $fail
