#!/usr/bin/python3
"""Writes the spoken examples in examples/: a sentence as WAV, ILS and MAT,
a stereo recording of it, and an ILS token file of five spoken digits.

The speech comes from Debian's espeak-ng, resampled to 16 kHz by sox, so
the files can be made again on any Debian machine:

    /usr/bin/python3 tools/make_examples.py

Needs espeak-ng, sox and python3-numpy/python3-scipy.  The vowel example
(examples/vowel.wav) has its own generator, tools/make_example.py."""
import pathlib
import struct
import subprocess
import tempfile

import numpy as np
import scipy.io
import scipy.signal

RATE = 16000
SENTENCE = "Speech is a sequence of sounds."
DIGITS = ["one", "two", "three", "four", "five"]
out = pathlib.Path(__file__).resolve().parent.parent / "examples"


def speak(text):
    """16-bit mono samples of text spoken by espeak-ng at RATE."""
    with tempfile.TemporaryDirectory() as d:
        raw, wav = f"{d}/s.wav", f"{d}/r.wav"
        subprocess.run(["espeak-ng", "-v", "en-gb", "-s", "140", "-w", raw, text], check=True)
        subprocess.run(["sox", raw, "-r", str(RATE), "-b", "16", wav], check=True)
        return read_wav_samples(wav)


def read_wav_samples(name):
    b = pathlib.Path(name).read_bytes()
    pos = 12
    while pos + 8 <= len(b):
        cid, size = b[pos:pos + 4], struct.unpack_from("<I", b, pos + 4)[0]
        if cid == b"data":
            return np.frombuffer(b[pos + 8:pos + 8 + size], dtype="<i2").astype(np.int16)
        pos += 8 + size + (size & 1)
    raise SystemExit(f"{name}: no data chunk")


def write_wav(name, frames):
    frames = np.asarray(frames, dtype="<i2")
    nch = 1 if frames.ndim == 1 else frames.shape[1]
    data = frames.tobytes()
    hdr = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    hdr += b"fmt " + struct.pack("<IHHIIHH", 16, 1, nch, RATE, RATE * 2 * nch, 2 * nch, 16)
    hdr += b"data" + struct.pack("<I", len(data))
    (out / name).write_bytes(hdr + data)


def ils_header(values, token_mark):
    """A 512-byte ILS header for a mono signal of `values` samples at RATE."""
    h = bytearray(512)
    blocks = (values - 1) // 256 + 1
    struct.pack_into("<h", h, 10, blocks)
    struct.pack_into("<h", h, 116, 1)
    struct.pack_into("<hh", h, 120, 0, RATE)      # rate = mantissa * 10^0
    struct.pack_into("<hh", h, 124, -32000, token_mark)
    return bytes(h), blocks


def write_ils(name, samples):
    h, _ = ils_header(len(samples), 32149)
    (out / name).write_bytes(h + samples.astype("<i2").tobytes())


def write_tokens(name, tokens):
    """Token file: equal-length tokens back to back, then after the data
    blocks a 512-byte block holding the number of tokens and their length."""
    step = max(len(t) for t in tokens)
    data = np.concatenate([np.pad(t, (0, step - len(t))) for t in tokens])
    h, blocks = ils_header(len(data), 11111)
    body = data.astype("<i2").tobytes()
    body += bytes(blocks * 512 - len(body))
    tok = bytearray(512)
    struct.pack_into("<hh", tok, 0, len(tokens), step)
    (out / name).write_bytes(h + body + bytes(tok))


sentence = speak(SENTENCE)
write_wav("sentence.wav", sentence)
write_ils("sentence.ils", sentence)
# MAT level 4: the rate first, then the samples as a column of single-precision floats.
scipy.io.savemat(out / "sentence.mat", {"rate": np.array([[float(RATE)]]),
                                         "x": sentence.astype(np.float32).reshape(-1, 1)},
                 format="4")

# Stereo: the left channel is the sentence as spoken, the right one as a
# second microphone farther away would take it: 12 ms later, duller and softer.
delay = int(0.012 * RATE)
b, a = scipy.signal.butter(2, 2500 / (RATE / 2))
far = scipy.signal.lfilter(b, a, sentence.astype(np.float64)) * 0.6
right = np.concatenate([np.zeros(delay), far])[: len(sentence)]
write_wav("stereo.wav", np.stack([sentence, np.round(right).astype(np.int16)], axis=1))

write_tokens("digits.ils", [speak(d) for d in DIGITS])
for f in ["sentence.wav", "sentence.ils", "sentence.mat", "stereo.wav", "digits.ils"]:
    print(out / f, (out / f).stat().st_size, "bytes")
