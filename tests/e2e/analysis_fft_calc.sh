#!/usr/bin/env bash
# Headless analysis session on a synthetic vowel (resonances 500, 1500 and
# 2500 Hz at 10 kHz): two marks set by click, TRANSFORM FFT of the segment
# between them, the spectrum saved from the clip as LST and compared with
# numpy's computation of the same spectrum (first differences, Hamming
# window, zero padding, dB with the level correction, stored units);
# CALCULATE RMS and Formant of the same segment read back from the log.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

$py - <<'P'
import wave
import numpy as np
rate, n = 10000, 4000
e = np.zeros(n); e[::100] = 1.0
y = e
for f, bw in ((500, 80), (1500, 90), (2500, 120)):
    r = np.exp(-np.pi * bw / rate); c = 2 * r * np.cos(2 * np.pi * f / rate)
    o = np.zeros(n); y1 = y2 = 0.0
    for i in range(n):
        v = y[i] + c * y1 - r * r * y2
        y2, y1 = y1, v; o[i] = v
    y = o
y = np.round(y / np.abs(y).max() * 20000).astype('<i2')
with wave.open('v.wav', 'wb') as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate); w.writeframes(y.tobytes())
P

cat > script.txt <<'EOS'
click 150 100
Ins
a
click 400 100
Ins
b
state
T
F
a
b
state
S-Tab
state
F
A
L
*
C-u
text spectrum.lst
Enter
Space
Tab
state
C
R
a
b
Space
C
F
a
b
Space
C-c
EOS
TAMRO_VIDEO=headless TAMRO_EVENTS=script.txt TAMRO_LOG=log.txt "$tamro" v.wav >out.txt 2>err.txt
rc=$?
check '[ $rc -eq 0 ]' "exit status $rc: $(cat err.txt)"
check '[ -f spectrum.lst ]' 'spectrum.lst not written'

$py - <<'P' || fail=1
import re, sys, wave
import numpy as np

log = open('log.txt').read().splitlines()
states = [l for l in log if l.startswith('sig 1 ') or l.startswith('sig 0 ') or l.startswith('ui ')]
def field(line, name):
    return re.search(r'\b' + name + r'=("[^"]*"|\S*)', line).group(1)
blocks = [states[i:i + 3] for i in range(0, len(states), 3)]
errors = []
def check(cond, what):
    if not cond: errors.append(what)

marks = dict(p.split(':') for p in field(blocks[0][1], 'marks').split(','))
a, b = sorted((int(marks['A']), int(marks['B'])))
n = b - a
check(n > 500, 'segment of %d frames' % n)
with wave.open('v.wav') as w:
    rate = w.getframerate()
    x = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(np.float64)

# The clip after the FFT: a spectrum record, on screen.
clip = blocks[1][0]
N = 1 << int(np.ceil(np.log2(n))) + 1   # the covering power of two, padded once
h = N // 2
check(field(clip, 'kind') == '1', 'clip kind: ' + clip)
check(int(field(clip, 'nsamp')) == h, 'clip frames %s, expected %d' % (field(clip, 'nsamp'), h))
check(field(clip, 'name') == '"[FFT of w1(%d:%d)]"' % (a, b), 'clip name ' + field(clip, 'name'))
check(field(blocks[2][2], 'aw') == '0', 'S-Tab makes the clip active: ' + blocks[2][2])
check(field(blocks[3][2], 'aw') == '1', 'Tab back to w1')

# numpy: first differences, Hamming 0.53836 + 0.46164 cos t, t from -pi to pi.
s = x[a:b]
d = np.concatenate([[0.0], np.diff(s)])
t = (np.arange(n) - (n - 1) / 2) * 6.2831853 / (n - 1)
w = (0.53836 + 0.46164 * np.cos(t)).astype(np.float32).astype(np.float64)
X = np.fft.rfft(d * w, N)
mag = np.abs(X)
dbv = np.where(mag > 1e-4, 20 * np.log10(np.maximum(mag, 1e-30)), -80.0)
g = 20 * np.log10(n) - 35.1
ref = np.clip(np.floor((dbv - g - 60.0) * 32767 / 60 + 0.5), -32768, 32767)

vals = [int(l) for l in open('spectrum.lst').read().split('\n')[1:] if l.strip()]
first = open('spectrum.lst').readline().strip()
check(first == '; rate=%d' % rate, 'LST header ' + first)
got = np.array(vals, dtype=np.float64)
check(len(got) == h, 'LST holds %d values, expected %d' % (len(got), h))
if len(got) == h:
    diff = np.abs(got - ref[:h])
    # Single-precision transform against double: within 2 stored units
    # (0.004 dB) wherever the level is above -40 dB of the offset.
    loud = ref[:h] > -40 * 32767 / 60
    worst = diff[loud].max()
    check(worst <= 2, 'largest difference %g units at bin %d' % (worst, int(np.argmax(np.where(loud, diff, 0)))))
    check(loud.sum() > h // 2, 'most bins above the floor: %d of %d' % (loud.sum(), h))
    print('spectrum: %d bins, largest difference %g stored units' % (h, worst))

# RMS of the segment (zero level 0), about its mean.
msgs = [l[4:] for l in log if l.startswith('msg ')]
dc = s.mean(); rms = np.sqrt(((s - dc) ** 2).mean())
want = ' RMS = %.1f,  DC = %.1f,  MIN = %d,  MAX = %d,  NSAMP = %d.' % (rms, dc, s.min(), s.max(), n)
check(want in msgs, 'RMS message: want %r' % want)

# Formants in the box: a peak near each resonance (within 8 %).
box = [l[4:] for l in log if l.startswith('box ')]
check(box and box[0] == 'Formant: frequency / bandwidth (Hz)', 'formant heading: %r' % box[:1])
fq = [float(re.match(r'\s*\d+\s*(\S+) /', l).group(1)) for l in box[1:]]
for f in (500, 1500, 2500):
    best = min((abs(v - f) for v in fq), default=1e9)
    check(best <= 0.08 * f, 'formant near %d: got %s' % (f, fq))
print('formants:', box[1:])

for e in errors: print('FAIL:', e)
sys.exit(1 if errors else 0)
P
exit $fail
