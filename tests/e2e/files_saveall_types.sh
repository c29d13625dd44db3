#!/usr/bin/env bash
# Headless run: a stereo WAV named on the command line, the segment from the
# cursor to [End] saved through FILE save_As as every writable type, then
# the sampled-data files loaded back (and the headerless one with -nh).
# Checks the state lines of the log and the bytes of every file written.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
run() { TAMRO_VIDEO=headless TAMRO_EVENTS=$1 TAMRO_LOG=$2 "$tamro" "${@:3}" >/dev/null 2>err.txt; }

sox -r 16000 -c 2 -n -r 16000 -c 2 -b 16 in.wav synth 1000s sine 300 sine 500 vol 0.6

# The cursor of a freshly loaded 1000-frame signal is at frame 320: the
# segment "." to End is frames 320..999.
: > save.txt
for t in A:seg.adf C:seg.c I:seg.ils L:seg.lst P:seg.plt S:seg.snd M:seg.mat W:seg.wav N:seg.noh; do
  printf 'F\nA\n%s\n.\nEnd\nC-u\ntext %s\nEnter\nSpace\n' "${t%%:*}" "${t#*:}" >> save.txt
done
printf 'state\nF\nX\ny\n' >> save.txt
run save.txt save.log in.wav
check '[ $? -eq 0 ]' "save run ends with status 0"
for f in seg.adf seg.c seg.ils seg.lst seg.plt seg.snd seg.mat seg.wav seg.noh; do
  check "grep -q \"^msg  Saved file '$f'.\$\" save.log" "saved $f"
done
check 'grep -q "^msg  writing (NOH) output to file .seg.noh. $" save.log' "writing message names the type"
check 'grep -q "^sig 1 name=\"in.wav\" nsamp=1000 nchan=2 bits=16 zero=0 adrate=16000" save.log' "window unchanged by saving"

# Every file holds exactly frames 320..999 of the input, in its own layout.
/usr/bin/python3 - <<'P' || { echo "FAIL: bytes of the saved files"; fail=1; }
import struct
def rd(p): return open(p, 'rb').read()
w = rd('in.wav')
assert w[36:40] == b'data'
src = struct.unpack('<2000h', w[44:44 + 4000])
seg = list(src[640:2000])
n = len(seg)                      # 1360 values, 680 frames of 2 channels
def le(b): return list(struct.unpack('<%dh' % (len(b) // 2), b))

ils = rd('seg.ils')
assert len(ils) == 512 + 2 * n
assert struct.unpack('<hhhhhh', ils[120:124] + ils[124:128] + ils[116:118] + ils[10:12]) == (0, 16000, -32000, 32149, 2, (n - 1) // 256 + 1)
assert ils[128:134] == b'ZELT_\0' and struct.unpack('<i', ils[188:192])[0] == n
assert le(ils[512:]) == seg

snd = rd('seg.snd')
assert snd[:4] == b'.snd' and struct.unpack('>IIIII', snd[4:24]) == (28, 2 * n, 3, 16000, 2)
assert snd[24:28] == b'W1\0\0'
assert list(struct.unpack('>%dh' % n, snd[28:])) == seg

mat = rd('seg.mat')
assert struct.unpack('<iiiii', mat[:20]) == (0, 1, 1, 0, 5) and mat[20:25] == b'rate\0'
assert struct.unpack('<d', mat[25:33])[0] == 16000.0
assert struct.unpack('<iiiii', mat[33:53]) == (30, 2, 680, 0, 3) and mat[53:56] == b'W1\0'
assert le(mat[56:]) == seg

wav = rd('seg.wav')
assert wav[:4] == b'RIFF' and struct.unpack('<I', wav[4:8])[0] == 36 + 2 * n
assert struct.unpack('<HHIIHH', wav[20:36]) == (1, 2, 16000, 64000, 4, 16)
assert le(wav[44:]) == seg

adf = rd('seg.adf')
assert adf[:8] == b'CSRE40\0\0' and struct.unpack('<iihh', adf[8:20]) == (680, 0, 2, 16)
assert abs(struct.unpack('<f', adf[22:26])[0] - 16.0) < 1e-6 and adf[26:512] == bytes(486)
assert le(adf[512:]) == seg

assert le(rd('seg.noh')) == seg

lst = open('seg.lst').read().split('\n')
assert lst[0] == '; rate=16000' and lst[-1] == '' and len(lst) == 682
assert [list(map(int, l.split())) for l in lst[1:-1]] == [seg[i:i + 2] for i in range(0, n, 2)]
assert all(l == '%7d %7d ' % (seg[2 * i], seg[2 * i + 1]) for i, l in enumerate(lst[1:-1]))

c = open('seg.c').read()
assert c.startswith('short seg[%d] = {\n    ' % n) and c.endswith('\n};\n')
assert [int(v) for v in c[c.index('{') + 1:c.index('}')].replace('\n', ' ').split(',')] == seg

plt = open('seg.plt').read().split('\n')
assert plt[0] == "; seg - PLT file created by TAMRO from 'in.wav'"
assert plt[2] == ';    Waveform has 680, 16-bit, signed values.'
assert 'xlab=(msec)' in plt and 'xmin=0 : xmax=42.500' in plt and 'tlab=seg' in plt
d1, d2 = plt.index('data ; for channel 1'), plt.index('data ; for channel 2')
assert plt[d1 + 1:d2 - 1] == ['%d %d' % (x, seg[2 * x]) for x in range(680)] and plt[d2 - 1] == 'plot'
assert plt[d2 + 1:d2 + 681] == ['%d %d' % (x, seg[2 * x + 1]) for x in range(680)]
P

# Load the sampled-data files back, one window each.
printf 'state\n' > load.txt
run load.txt load.log seg.ils seg.snd seg.mat seg.wav seg.adf
check '[ $? -eq 0 ]' "load run ends with status 0"
i=1
for f in "seg.ils ftype=0" "seg.snd ftype=5" "seg.mat ftype=7" "seg.wav ftype=8" "seg.adf ftype=10"; do
  check "grep -q '^sig $i name=\"${f% *}\" nsamp=680 nchan=2 bits=16 zero=0 adrate=16000 darate=16000 kind=0 ${f#* } dtype=3' load.log" "${f% *} loaded back"
  i=$((i + 1))
done
check 'grep -q "^msg  Loading W1 from file seg.mat ... $" load.log' "MAT loading message names the matrix"

# The text file, and the headerless file as one channel of every value.
run load.txt lst.log seg.lst
check 'grep -q "^sig 1 name=\"seg.lst\" nsamp=680 nchan=1 .* adrate=16000 darate=16000 kind=0 ftype=3 dtype=3" lst.log' "LST loaded back (first channel)"
run load.txt noh.log -nh seg.noh
check 'grep -q "^sig 1 name=\"seg.noh\" nsamp=1360 nchan=1 bits=16 zero=0 adrate=10000 .* ftype=6 dtype=3" noh.log' "headerless loaded back"
exit $fail
