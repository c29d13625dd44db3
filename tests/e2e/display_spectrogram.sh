#!/usr/bin/env bash
# A headless run that turns window 1 into a spectrogram of a two-tone signal
# (F7), switches it to narrowband (F8) and takes screenshots: the PNG carries
# the grey ramp, the tones are light rows at the right heights, window 2 keeps
# its waveform, and the readout gives the frequency under the pointer.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

# tones.wav: 1 s at 10000 Hz, 1 kHz and 3 kHz of equal amplitude.
$py - <<'P'
import math, struct, wave
w = wave.open('tones.wav', 'wb')
w.setnchannels(1); w.setsampwidth(2); w.setframerate(10000)
w.writeframes(b''.join(struct.pack('<h', int(round(8000 * math.sin(2 * math.pi * 1000 * i / 10000)
                                                   + 8000 * math.sin(2 * math.pi * 3000 * i / 10000))))
                       for i in range(10000)))
w.close()
P

cat > script.txt <<'S'
F7
shot wide.png
F8
move 320 160
Right
shot narrow.png
S
TAMRO_VIDEO=headless TAMRO_EVENTS=script.txt TAMRO_LOG=log.txt "$tamro" tones.wav tones.wav 2>/dev/null
check '[ $? -eq 0 ]' 'the run ends with status 0'
check '[ -s wide.png ] && [ -s narrow.png ]' 'both screenshots written'

# Window 1 is rows 0..221 with two windows shown: its band is rows 19..218,
# 200 rows from 0 Hz (row 218) to 5 kHz (row 19), columns 3..635.
for f in wide.png narrow.png; do
  $py - "$lib" "$f" <<'P'
import sys
sys.path.insert(0, sys.argv[1])
import png
im = png.Image(sys.argv[2])
assert im.ctype == 3 and len(im.palette) == 256, 'palette of %s' % sys.argv[2]
def grey(x, y):
    r, g, b = im.rgb(x, y)
    assert r == g == b, (x, y, (r, g, b))
    return r
bottom, rows = 218, 200
row = lambda f: bottom - round(f / 5000 * (rows - 1))
for x in (100, 320, 500):
    for f in (1000, 3000):
        assert grey(x, row(f)) > 150, (x, f, grey(x, row(f)))
    assert grey(x, row(2000)) < 100, (x, grey(x, row(2000)))
# Window 2 still shows its waveform on the blue background.
assert im.rgb(320, 300) in ((0, 0, 0xAA), (0xFF, 0xFF, 0xFF)), im.rgb(320, 300)
P
  check '[ $? -eq 0 ]' "$f: greys at the tones' rows, dark between them, waveform in window 2"
done
# The pointer at row 160 is 58 rows above 0 Hz: 58 * 5000 / 199 = 1457 Hz.
check 'grep -q "^sts .* 1\.457 kHz$" log.txt' 'the readout ends with the frequency under the pointer'
exit $fail
