#!/usr/bin/env bash
# The computer's sound through SDL's own drivers that need no hardware:
# "disk" writes what is played to a raw file (16-bit, the play rate and
# channels, with silence around it), and the default driver of a machine
# without a sound card gives the device error message instead of hanging.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

$py - <<'P'
import numpy as np, scipy.io.wavfile as w
t = np.arange(8000)
x = (8000 * np.sin(2 * np.pi * 440 * t / 16000)).astype(np.int16)
x[x == 0] = 1
w.write('tone.wav', 16000, np.stack([x, -x], axis=1))
P

printf 'Enter\nstate\nC-c\n' > script.txt
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=out.raw TAMRO_VIDEO=headless TAMRO_EVENTS=script.txt \
  TAMRO_LOG=log.txt timeout 60 "$tamro" tone.wav >out.txt 2>err.txt
rc=$?
check '[ $rc -eq 0 ]' "disk run status $rc"
check 'grep -q "device=sound" log.txt' "the computer's sound is the default"
$py - <<'P' || fail=1
import numpy as np, scipy.io.wavfile as w
_, x = w.read('tone.wav')
y = np.fromfile('out.raw', dtype='<i2')
nz = np.nonzero(y)[0]
y = y[nz[0]:nz[-1] + 1]
assert len(y) == x.size, (len(y), x.size)
assert (y == x.reshape(-1)).all(), "disk output differs from the signal"
P

if [ -z "${SDL_AUDIODRIVER:-}" ]; then
  printf 'Enter\nx\nC-c\n' > s2.txt
  TAMRO_VIDEO=headless TAMRO_EVENTS=s2.txt TAMRO_LOG=log2.txt timeout 60 "$tamro" tone.wav >out2.txt 2>err2.txt
  rc=$?
  check '[ $rc -eq 0 ]' "no-card run status $rc (124 is a hang)"
  if grep -q "Playing from" log2.txt; then
    echo "note: this machine has a sound device; the no-card case was not checked"
  else
    check 'grep -qE "^msg Error in .init_iod., error code = [0-9]+ $" log2.txt' "device error message"
    check 'grep -q "^iod SDL audio" log2.txt' "SDL's reason in the log"
  fi
fi

exit $fail
