#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: small valid files of every
format the editor reads (corpus/load), LST texts (corpus/lst) and event
scripts (corpus/script).  Each file is built here byte by byte from the
format's layout; run it again after changing a format:
    python3 tests/fuzz/make_corpus.py
"""
import math
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(kind, name, data):
    os.makedirs(os.path.join(here, kind), exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(here, kind, name), "wb") as f:
        f.write(data)


def wave(n, nc=1, amp=12000):
    return [int(amp * math.sin(0.3 * i + j)) for i in range(n) for j in range(nc)]


def s16(v, big=False):
    return struct.pack((">" if big else "<") + "%dh" % len(v), *v)


# ILS: a 512-byte header, 16-bit samples after it.
def ils(v, nc=1, rate=8000, keyed=False, marks=None, tokens=None):
    h = bytearray(512)
    blocks = max(1, (len(v) + 255) // 256)
    struct.pack_into("<h", h, 10, blocks)
    struct.pack_into("<h", h, 116, nc)
    struct.pack_into("<hh", h, 120, 0, rate)
    struct.pack_into("<h", h, 124, -32000)
    struct.pack_into("<h", h, 126, 11111 if tokens else 32149)
    if keyed:
        h[128:134] = b"ZELT_\0"
        img = 134
        h[img:img + 9] = b"seed.ils\0"
        struct.pack_into("<iii", h, img + 58, 0, rate, rate)
        m = [-1] * 32
        for k, p in (marks or {}).items():
            m[k] = p
        m[26], m[27] = 0, len(v) // nc
        struct.pack_into("<32i", h, img + 70, *m)
        h[img + 203] = nc
    data = bytes(h) + s16(v)
    if tokens:
        data += bytes(blocks * 512 - 2 * len(v))
        data += struct.pack("<hh", *tokens) + bytes(508)
    return data


def trn(v):
    h = bytearray(128)
    h[0:4] = b"TRN\0"
    struct.pack_into("<iiiihh", h, 4, len(v), 8000, 8000, 0, min(v), max(v))
    return bytes(h) + bytes(v)


def snd(v, enc=3, nc=1, rate=8000, big=True, size=None):
    body = {1: bytes((x // 256) & 0xFF for x in v), 2: bytes(x // 256 & 0xFF for x in v),
            3: s16(v, big), 5: struct.pack((">" if big else "<") + "%di" % len(v), *[x * 65536 for x in v]), 6: struct.pack((">" if big else "<") + "%df" % len(v), *[x / 32768 for x in v])}[enc]
    f = ">" if big else "<"
    magic = b".snd" if big else b"dns."
    return magic + struct.pack(f + "iiiii", 28, len(body) if size is None else size, enc, rate, nc) + b"seed" + body


def mat_matrix(name, rows, cols, values, p=3):
    t = 10 * p
    fmt = {0: "d", 1: "f", 2: "i", 3: "h", 4: "H", 5: "B"}[p]
    return struct.pack("<iiiii", t, rows, cols, 0, len(name) + 1) + name.encode() + b"\0" + \
        struct.pack("<%d%s" % (len(values), fmt), *values)


def wav(v, nc=1, bits=16, rate=8000, tag=1, fact=False):
    if bits == 8:
        body = bytes((x // 256 + 128) & 0xFF for x in v)
    elif bits == 16:
        body = s16(v)
    elif bits == 24:
        body = b"".join(struct.pack("<i", x * 256)[:3] for x in v)
    else:
        body = struct.pack("<%d%s" % (len(v), "f" if bits == 32 else "d"), *[x / 32768 for x in v])
    fmt = struct.pack("<HHIIHH", tag, nc, rate, rate * nc * bits // 8, nc * bits // 8, bits)
    chunks = b"fmt " + struct.pack("<I", 16) + fmt
    if fact:
        chunks += b"fact" + struct.pack("<II", 4, len(v) // nc)
    chunks += b"data" + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


def adf(v, nc=1, khz=8.0):
    h = bytearray(512)
    h[0:8] = b"CSRE40\0\0"
    struct.pack_into("<i", h, 8, len(v) // nc)
    struct.pack_into("<hh", h, 16, nc, 16)
    struct.pack_into("<f", h, 22, khz)
    return bytes(h) + s16(v)


v = wave(300)
st = wave(150, 2)
put("load", "plain.ils", ils(v))
put("load", "keyed.ils", ils(st, 2, keyed=True, marks={0: 20, 1: 100}))
put("load", "tokens.ils", ils(wave(200), tokens=(4, 50)))
put("load", "one.trn", trn([128 + x // 256 for x in v]))
put("load", "be16.snd", snd(v))
put("load", "le16.snd", snd(st, nc=2, big=False))
put("load", "ulaw.snd", snd(v, enc=1))
put("load", "float.snd", snd(v, enc=6))
put("load", "unknown_size.snd", snd(v, size=-1))
put("load", "row.mat", mat_matrix("x", 1, 300, v))
put("load", "rate.mat", mat_matrix("rate", 1, 1, [16000.0], p=0) + mat_matrix("W1", 2, 150, st))
put("load", "double.mat", mat_matrix("sig", 300, 1, [x / 3.0 for x in v], p=0))
put("load", "u8.wav", wav(v, bits=8))
put("load", "s16.wav", wav(v))
put("load", "stereo.wav", wav(st, 2))
put("load", "s24.wav", wav(v, bits=24, fact=True))
put("load", "f32.wav", wav(v, bits=32, tag=3))
put("load", "f64.wav", wav(v, bits=64, tag=3))
put("load", "one.adf", adf(v))
put("load", "stereo.adf", adf(st, 2))
put("load", "raw16.raw", s16([x | 0x101 for x in v]))
lst_int = "; rate=8000\n" + "".join("%7d\n" % x for x in v[:100])
lst_float = "".join("%.4f\n" % (x / 32768) for x in v[:100])
put("load", "ints.lst", lst_int)
put("lst", "ints.lst", lst_int)
put("lst", "floats.lst", lst_float)
put("lst", "comma.lst", "".join("%d, %d\n" % (i, x) for i, x in enumerate(v[:50])))
put("lst", "mixed.lst", "; comment\n12\n-7\n+3\n.5\n1e3\nx\n,4\n")
put("script", "keys.txt", "# keys\nF\nEsc\nTab\nS-Tab\nC-Left\nF10\nC-z\ntext hello world\nkey 315\n")
put("script", "mouse.txt", "click 10 20\nrclick 639 479\nmove 0 0\nwait 3\nstate\n")
put("script", "edit.txt", "E\nT\nA\nB\nIns\nA\nDel\nA\nEnter\nBackspace\nC-Backspace\nC-Enter\n")

# Files that the readers met in the field: more than 8 channels, signed
# 8-bit and 32-bit AU, 8-row and uint MAT matrices, RIFX extensible.
put("load", "nine.wav", wav(wave(40, 9), 9))
put("load", "s8.snd", snd(v[:200], enc=2))
put("load", "s32.snd", snd(v, enc=5))
put("load", "eight.mat", mat_matrix("W1", 8, 40, wave(40, 8)))
put("load", "u16.mat", mat_matrix("x", 1, 100, [x + 32768 for x in v[:100]], p=4))
put("load", "u8.mat", mat_matrix("x", 2, 50, [(x // 256) + 128 for x in v[:100]], p=5))


def rifx_ext(v):
    data = s16(v, big=True)
    fmt = struct.pack(">HHIIHHHHI", 0xFFFE, 1, 8000, 16000, 2, 16, 22, 16, 4) + \
        struct.pack(">IHH", 1, 0, 0x10) + bytes([0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71])
    return b"RIFX" + struct.pack(">I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE" + \
        b"fmt " + struct.pack(">I", len(fmt)) + fmt + b"data" + struct.pack(">I", len(data)) + data


put("load", "rifx_ext.wav", rifx_ext(v[:200]))

# Console fonts (corpus/font): PSF1 and PSF2 of 8 x 14 glyphs with a unicode
# table, plain and gzip-compressed (every kind of deflate block).
def psf1(nglyph=256):
    glyphs = bytes((g * 7 + r) & 0xFF for g in range(nglyph) for r in range(14))
    table = b"".join(struct.pack("<HH", g, 0xFFFF) for g in range(nglyph))
    return bytes([0x36, 0x04, 0x02 | (1 if nglyph == 512 else 0), 14]) + glyphs + table


def psf2(nglyph=64):
    head = struct.pack("<8I", 0x864AB572, 0, 32, 1, nglyph, 14, 14, 8)
    glyphs = bytes((g * 5 + r) & 0xFF for g in range(nglyph) for r in range(14))
    table = b"".join(chr(0x20 + g).encode() + b"\xfe" + chr(0xE9).encode() + b"\xff" for g in range(nglyph))
    return head + glyphs + table


def gz(data, level=9, strategy=None, name=None):
    import zlib
    c = zlib.compressobj(level, zlib.DEFLATED, 16 + 15, 9, strategy if strategy is not None else zlib.Z_DEFAULT_STRATEGY)
    body = c.compress(data) + c.flush()
    if name is None:
        return body
    # The same member with a file name in its header (FNAME).
    return body[:3] + bytes([body[3] | 8]) + body[4:10] + name + b"\0" + body[10:]


import zlib as _zlib
put("font", "plain1.psf", psf1())
put("font", "plain2.psf", psf2())
put("font", "best.psf.gz", gz(psf1()))
put("font", "stored.psf.gz", gz(psf2(), level=0))
put("font", "fixed.psf.gz", gz(psf2(), strategy=_zlib.Z_FIXED))
put("font", "huffman.psf.gz", gz(psf1(512), strategy=_zlib.Z_HUFFMAN_ONLY))
put("font", "named.psf.gz", gz(psf2(), name=b"font.psf"))
put("font", "two.psf.gz", gz(psf2()[:100]) + gz(psf2()[100:]))

# The containers read through libsndfile, written by libsndfile itself
# (python3-soundfile): a few hundred frames each.
try:
    import numpy as np
    import soundfile as sf
    import io
    x = np.array(wave(300, 2), dtype=np.int16)
    x = x.reshape(-1, 2)
    m = x[:, 0]
    for name, data, kw in [
            ("c.aiff", x, dict(format="AIFF", subtype="PCM_16")),
            ("c24.aiff", x, dict(format="AIFF", subtype="PCM_24")),
            ("c.flac", x, dict(format="FLAC", subtype="PCM_16")),
            ("c.caf", x, dict(format="CAF", subtype="PCM_16")),
            ("c.w64", x, dict(format="W64", subtype="PCM_16")),
            ("c.rf64", x, dict(format="RF64", subtype="PCM_16")),
            ("c.sph", x, dict(format="NIST", subtype="PCM_16")),
            ("c.ogg", x, dict(format="OGG", subtype="VORBIS")),
            ("c.opus", m, dict(format="OGG", subtype="OPUS", samplerate=8000)),
            ("c.mp3", m, dict(format="MP3", subtype="MPEG_LAYER_III")),
            ("c.voc", m, dict(format="VOC", subtype="PCM_16")),
            ("c.sf", x, dict(format="IRCAM", subtype="PCM_16")),
            ("c.paf", x, dict(format="PAF", subtype="PCM_16")),
            ("c.svx", m, dict(format="SVX", subtype="PCM_16")),
            ("c.avr", m, dict(format="AVR", subtype="PCM_16")),
            ("c.mat5", x, dict(format="MAT5", subtype="PCM_16")),
            ("c.pvf", x, dict(format="PVF", subtype="PCM_16")),
            ("c.xi", m, dict(format="XI", subtype="DPCM_16")),
            ("c.wve", m, dict(format="WVE", subtype="ALAW")),
            ("c.htk", m, dict(format="HTK", subtype="PCM_16")),
            ("c.sds", m, dict(format="SDS", subtype="PCM_16"))]:
        b = io.BytesIO()
        b.name = name
        rate = kw.pop("samplerate", 8000)
        sf.write(b, data, rate, **kw)
        put("load", name, b.getvalue())
except ImportError:
    raise SystemExit("make_corpus.py: the container seeds need python3-soundfile (run /usr/bin/python3)")
