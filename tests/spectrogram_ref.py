"""Reference levels of spectrogram columns, computed with numpy.

Usage: spectrogram_ref.py SIGNAL JOBS OUT
  SIGNAL  the signal: 16-bit little-endian samples, one channel
  JOBS    one column a line: centre nwin nfft emph wtype rows zero
          [hop count [frac]]
  OUT     written: one line per job, the rows' levels in dB (bottom first)

A column is the short-time spectrum of nwin frames centred on frame
`centre` (frames outside the signal are the zero level), first-differenced
or with the zero level removed, windowed (0 none, 1 Hamming, 2 Blackman over
t = -pi .. pi), padded to nfft and transformed; each row takes the strongest
bin nearest to its frequency, in dB of the power; no energy gives -100.
With hop and count the column's power is the mean of the count frames
centred on centre, centre + hop, ...; with frac the rows run from 0 Hz to
frac times half the rate (bins above the top row left out).
"""
import sys

import numpy as np


def window(n, wtype):
    if wtype not in (1, 2) or n == 1:
        return np.ones(n)
    coef = {1: (0.53836, 0.46164), 2: (0.42, 0.5, 0.08)}[wtype]
    t = (np.arange(n) - (n - 1) / 2.0) * 6.2831853 / (n - 1)
    return sum(c * np.cos(j * t) for j, c in enumerate(coef)).astype(np.float32).astype(float)


def power(x, centre, nwin, nfft, emph, wtype, zero):
    s0 = centre - nwin // 2
    idx = np.arange(s0 - 1, s0 + nwin)
    ok = (idx >= 0) & (idx < len(x))
    v = np.full(len(idx), float(zero))
    v[ok] = x[idx[ok]]
    frame = np.diff(v) if emph else v[1:] - zero
    return np.abs(np.fft.rfft(frame * window(nwin, wtype), nfft)) ** 2


def column(x, centre, nwin, nfft, emph, wtype, rows, zero, hop=1, count=1, frac=1.0):
    p = np.mean([power(x, centre + m * hop, nwin, nfft, emph, wtype, zero) for m in range(count)], axis=0)
    nh = nfft // 2
    out = np.zeros(rows)
    for k in range(nh + 1):
        r = int(np.floor(k * (rows - 1) / (nh * frac) + 0.5))
        if r >= rows:
            break
        out[r] = max(out[r], p[k])
    return np.where(out < 1e-10, -100.0, 10 * np.log10(np.maximum(out, 1e-30)))


def main():
    x = np.fromfile(sys.argv[1], dtype='<i2').astype(float)
    with open(sys.argv[2]) as f, open(sys.argv[3], 'w') as out:
        for line in f:
            if line.strip():
                f = line.split()
                c, nwin, nfft, emph, wtype, rows, zero = (int(v) for v in f[:7])
                hop, count = (int(v) for v in f[7:9]) if len(f) >= 9 else (1, 1)
                frac = float(f[9]) if len(f) >= 10 else 1.0
                lv = column(x, c, nwin, nfft, emph, wtype, rows, zero, hop, count, frac)
                out.write(' '.join('%.4f' % v for v in lv) + '\n')


main()
