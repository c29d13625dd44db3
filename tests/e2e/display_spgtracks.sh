#!/usr/bin/env bash
# A headless run over a synthetic vowel (pulses at 150 Hz through resonances
# at 700, 1220 and 2600 Hz, 10 kHz, silent in its middle): F7 shows the
# spectrogram, F9 the formant track, F10 the pitch contour, SET Spectrogram
# turns the greys dark on light with a top of 4000 Hz.  The screenshots
# carry light red formant points at the resonances' rows, the light green
# contour at 150 Hz on its 75-600 Hz scale, the scale's figures at the right
# edge, and light silence in the dark-on-light picture; with -g hgc, -g cga
# and -m the contour is the scheme's foreground edged by its background.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

$py - <<'P'
import math, struct, wave
fs, n = 10000, 20000
x = [0.0] * n
t = 0.0
while t < n:
    x[int(t)] = 1.0
    t += fs / 150
for f, b in ((700, 80), (1220, 90), (2600, 120)):
    r = math.exp(-math.pi * b / fs); c = 2 * r * math.cos(2 * math.pi * f / fs)
    y1 = y2 = 0.0
    for i in range(n):
        y = x[i] + c * y1 - r * r * y2
        y2, y1 = y1, y
        x[i] = y
peak = max(abs(v) for v in x)
s = [0 if 9000 <= i < 11000 else int(round(v / peak * 20000)) for i, v in enumerate(x)]
w = wave.open('vowel.wav', 'wb')
w.setnchannels(1); w.setsampwidth(2); w.setframerate(fs)
w.writeframes(b''.join(struct.pack('<h', v) for v in s))
w.close()
P

cat > script.txt <<'EOS'
F7
F9
F10
shot light.png
S
S
text 4000
Enter
Enter
D
x
shot dark.png
EOS
TAMRO_VIDEO=headless TAMRO_EVENTS=script.txt TAMRO_LOG=log.txt "$tamro" vowel.wav vowel.wav 2>/dev/null
check '[ $? -eq 0 ]' 'the run ends with status 0'
check '[ -s light.png ] && [ -s dark.png ]' 'both screenshots written'
check 'grep -q "^msg  Spectrogram shows 0-4000 Hz, 70 dB range, dark on light\.$" log.txt' 'SET Spectrogram confirms its settings'

# Window 1 is rows 0..221: its band is rows 19..218, 200 rows, columns 3..635.
for f in light.png dark.png; do
  $py - "$lib" "$f" <<'P'
import sys
sys.path.insert(0, sys.argv[1])
import png
im = png.Image(sys.argv[2])
dark = 'dark' in sys.argv[2]
top = 4000.0 if dark else 5000.0
bottom, rows = 218, 200
red, green = (0xFF, 0x55, 0x55), (0x55, 0xFF, 0x55)
def near(x, y, colour):
    return any(im.rgb(x, y + d) == colour for d in range(-3, 4))
for x in (150, 250, 450, 550):
    for f in (700, 1220, 2600):
        y = bottom - round(f / top * (rows - 1))
        assert near(x, y, red), ('formant', f, x, y)
    y = bottom - round((150 - 75) / 525 * (rows - 1))
    assert near(x, y, green), ('pitch', x, y)
# No contour in the silent middle (frames 9000..11000 are columns 286..349).
assert not any(im.rgb(318, y) == green for y in range(19, 219)), 'pitch in silence'
# The pitch scale's figures at the right edge: green text pixels there.
assert sum(im.rgb(x, y) == green for x in range(590, 635) for y in range(19, 219)) > 100, 'pitch scale'
# Silence is the floor: black light on dark, white dark on light.
r, g, b = im.rgb(318, 100)
assert r == g == b and (r > 200 if dark else r < 50), ('silence', (r, g, b))
P
  check '[ $? -eq 0 ]' "$f: formant points, pitch contour, pitch scale and the floor where they belong"
done

# The schemes without colours draw the picture as a dither of two inks: the
# contour is their foreground (white with two colours, black in the
# monochrome scheme) with an edge of the other just above and below, at
# 150 Hz (row 190, or 189) along the voiced columns on both sides of the
# silence.
printf 'F7\nF10\nshot scheme.png\n' > scheme.txt
for opt in "-g hgc" "-g cga" "-m"; do
  rm -f scheme.png
  TAMRO_VIDEO=headless TAMRO_EVENTS=scheme.txt "$tamro" $opt vowel.wav vowel.wav >/dev/null 2>&1
  check '[ -s scheme.png ]' "$opt: screenshot written"
  $py - "$lib" "$opt" <<'P'
import sys
sys.path.insert(0, sys.argv[1])
import png
im = png.Image('scheme.png')
white, black = (255, 255, 255), (0, 0, 0)
ink, paper = (black, white) if sys.argv[2] == '-m' else (white, black)
y = 218 - round((150 - 75) / 525 * 199)
# Each column: the row (150 Hz, or one above where the estimate is a little
# higher) holding ink between two edge pixels.  Along the contour that row
# mostly stays from column to column, which no dither's pattern does.
for xs in (range(120, 200), range(420, 500)):
    rows = []
    for x in xs:
        r = [r for r in (y - 1, y) if (im.rgb(x, r - 1), im.rgb(x, r), im.rgb(x, r + 1)) == (paper, ink, paper)]
        assert r, ('no contour', x, y)
        rows.append(r[0])
    same = sum(a == b for a, b in zip(rows, rows[1:]))
    assert same >= 0.5 * (len(rows) - 1), ('not a line', rows)
P
  check '[ $? -eq 0 ]' "$opt: the pitch contour in the scheme's foreground, edged by its background"
done
exit $fail
