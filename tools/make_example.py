#!/usr/bin/env python3
"""Writes examples/vowel.wav: a synthetic vowel /a/ (0.8 s, 16 kHz, 16-bit
mono) made from a glottal pulse train sent through three formant
resonators, with a short silence before and after.  Deterministic."""
import math, struct, wave, pathlib

rate = 16000
n = int(0.8 * rate)
formants = [(700, 110), (1220, 120), (2600, 160)]

def resonator(x, f, bw):
    r = math.exp(-math.pi * bw / rate)
    c1, c2 = 2 * r * math.cos(2 * math.pi * f / rate), -r * r
    g = 1 - c1 - c2
    y1 = y2 = 0.0
    out = []
    for v in x:
        y = g * v + c1 * y1 + c2 * y2
        out.append(y)
        y2, y1 = y1, y
    return out

# Glottal source: one smooth pulse per period, pitch falling from 130 to 100 Hz.
src, phase = [], 0.0
for i in range(n):
    f0 = 130 - 30 * i / n
    phase += f0 / rate
    p = phase % 1.0
    src.append(math.sin(math.pi * p / 0.4) ** 2 if p < 0.4 else 0.0)
sig = src
for f, bw in formants:
    sig = resonator(sig, f, bw)
# Remove the DC and shape the onset and offset.
mean = sum(sig) / n
sig = [v - mean for v in sig]
ramp = int(0.05 * rate)
for i in range(ramp):
    sig[i] *= i / ramp
    sig[n - 1 - i] *= i / ramp
peak = max(abs(v) for v in sig)
pad = [0] * int(0.1 * rate)
samples = pad + [int(round(v / peak * 20000)) for v in sig] + pad
out = pathlib.Path(__file__).resolve().parent.parent / "examples" / "vowel.wav"
with wave.open(str(out), "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(struct.pack("<%dh" % len(samples), *samples))
print(out, len(samples), "frames")
