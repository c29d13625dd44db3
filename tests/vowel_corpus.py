#!/usr/bin/python3
"""Synthetic vowels with known formants, for the formant accuracy test.

Male and female /i/ /a/ /u/ at F0 100, 150, 220 and 300 Hz, each at 10 and
16 kHz (48 files): Rosenberg glottal pulses through a cascade of
second-order resonators with the formant frequencies and bandwidths below,
then a first difference for the radiation at the lips.  0.4 s each, 16-bit
mono WAV.

Five resonances per voice, as a vocal tract has below 5.5 kHz (a male tract
of 17.5 cm about one per kHz, F5 near 4.5 kHz; a female one near 5 kHz):
analyses that expect that density, such as Praat's standard five formants
below 5500 Hz, would otherwise fit their spare pole pair to the source and
renumber the formants.  Resonances within 200 Hz of half the rate are left
out, as a recording's anti-alias filter would take them away.

Usage: vowel_corpus.py DIR   writes DIR/*.wav and DIR/truth.txt, one line
per file: name rate f0 F1 F2 F3 B1 B2 B3.
"""
import sys

import numpy as np
from scipy.io import wavfile
from scipy.signal import lfilter

VOWELS = {
    ("m", "i"): (270, 2290, 3010, 3500, 4500),
    ("m", "a"): (730, 1090, 2440, 3500, 4500),
    ("m", "u"): (300, 870, 2240, 3500, 4500),
    ("f", "i"): (310, 2790, 3310, 4100, 5000),
    ("f", "a"): (850, 1220, 2810, 4100, 5000),
    ("f", "u"): (370, 950, 2670, 4100, 5000),
}
BANDS = {"m": (60, 90, 150, 250, 300), "f": (80, 110, 170, 250, 300)}
F0S = (100, 150, 220, 300)
RATES = (10000, 16000)
DUR = 0.4


def rosenberg(phase, open_q=0.4, close_q=0.16):
    """Glottal flow over one period, phase in [0, 1)."""
    g = np.zeros_like(phase)
    o = phase < open_q
    g[o] = 0.5 * (1 - np.cos(np.pi * phase[o] / open_q))
    c = (phase >= open_q) & (phase < open_q + close_q)
    g[c] = np.cos(0.5 * np.pi * (phase[c] - open_q) / close_q)
    return g


def resonator(x, f, bw, rate):
    r = np.exp(-np.pi * bw / rate)
    c = 2 * r * np.cos(2 * np.pi * f / rate)
    gain = 1 - c + r * r  # unit gain at 0 Hz
    return lfilter([gain], [1, -c, r * r], x)


def vowel(rate, f0, freqs, bands):
    t = np.arange(int(DUR * rate)) / rate
    x = rosenberg(np.mod(t * f0, 1.0))
    for f, b in zip(freqs, bands):
        if f < rate / 2 - 200:
            x = resonator(x, f, b, rate)
    x = np.diff(x, prepend=x[0])
    x = x - x.mean()
    return np.round(x / np.max(np.abs(x)) * 16000).astype(np.int16)


def main(out):
    lines = []
    for (sex, v), freqs in VOWELS.items():
        for f0 in F0S:
            for rate in RATES:
                name = f"{sex}_{v}_{f0}_{rate // 1000}k"
                wavfile.write(f"{out}/{name}.wav", rate, vowel(rate, f0, freqs, BANDS[sex]))
                b = BANDS[sex]
                lines.append(f"{name} {rate} {f0} {freqs[0]} {freqs[1]} {freqs[2]} {b[0]} {b[1]} {b[2]}\n")
    with open(f"{out}/truth.txt", "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main(sys.argv[1])
