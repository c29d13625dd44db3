#!/usr/bin/python3
"""Synthetic voiced speech with a known F0 contour, for the pitch accuracy
test: Rosenberg glottal pulses (with 1 % jitter) through vowel resonators,
F0 gliding 80-400 Hz, pauses between the voiced stretches, then clean and
with white noise at 30, 20 and 10 dB SNR.  16 kHz, 16-bit mono, 3.3 s.

Usage: pitch_corpus.py DIR   writes DIR/pitch_{clean,30,20,10}.wav and
DIR/pitch_truth.txt: per millisecond the time (s) and F0 (Hz, 0 in the
pauses).
"""
import sys

import numpy as np
from scipy.io import wavfile
from scipy.signal import lfilter

RATE = 16000
# (duration s, F0 start, F0 end, formants) of each stretch; F0 0: a pause.
PLAN = [
    (0.25, 0, 0, None),
    (1.0, 80, 400, (730, 1090, 2440, 3500)),
    (0.3, 0, 0, None),
    (0.8, 400, 120, (310, 2790, 3310, 4100)),
    (0.2, 0, 0, None),
    (0.5, 150, 220, (370, 950, 2670, 4100)),
    (0.25, 0, 0, None),
]


def resonator(x, f, bw):
    r = np.exp(-np.pi * bw / RATE)
    c = 2 * r * np.cos(2 * np.pi * f / RATE)
    return lfilter([1 - c + r * r], [1, -c, r * r], x)


def main(out):
    g = np.random.default_rng(21)
    parts, f0s = [], []
    for dur, fa, fb, formants in PLAN:
        n = int(dur * RATE)
        if fa == 0:
            parts.append(np.zeros(n))
            f0s.append(np.zeros(n))
            continue
        f0 = fa * (fb / fa) ** (np.arange(n) / n)  # exponential glide
        # Pulses one period apart, each period with 1 % jitter.
        x = np.zeros(n)
        t = 0.0
        while t < n:
            T = RATE / f0[int(t)] * (1 + 0.01 * g.standard_normal())
            i0, i1 = int(t), min(n, int(t + T))
            ph = (np.arange(i0, i1) - t) / T
            pulse = np.where(ph < 0.4, 0.5 * (1 - np.cos(np.pi * ph / 0.4)),
                             np.where(ph < 0.56, np.cos(0.5 * np.pi * (ph - 0.4) / 0.16), 0))
            x[i0:i1] = pulse
            t += T
        for f, b in zip(formants, (70, 100, 150, 250)):
            x = resonator(x, f, b)
        x = np.diff(x, prepend=x[0])
        ramp = int(0.01 * RATE)
        x[:ramp] *= np.linspace(0, 1, ramp)
        x[-ramp:] *= np.linspace(1, 0, ramp)
        parts.append(x / np.max(np.abs(x)))
        f0s.append(f0)
    x = np.concatenate(parts)
    f0 = np.concatenate(f0s)
    power = np.mean(x[f0 > 0] ** 2)
    for name, snr in (("clean", None), ("30", 30), ("20", 20), ("10", 10)):
        y = x.copy()
        if snr is not None:
            y = y + g.standard_normal(len(y)) * np.sqrt(power / 10 ** (snr / 10))
        wavfile.write(f"{out}/pitch_{name}.wav", RATE, np.round(y / np.max(np.abs(y)) * 20000).astype(np.int16))
    with open(f"{out}/pitch_truth.txt", "w") as f:
        for i in range(0, len(f0), RATE // 1000):
            f.write(f"{i / RATE:.4f} {f0[i]:.3f}\n")


if __name__ == "__main__":
    main(sys.argv[1])
