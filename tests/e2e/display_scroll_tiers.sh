#!/usr/bin/env bash
# Scroll mode with annotation tiers, headless: F5 enters scroll mode, B sets
# two boundaries, L labels the interval between them, ] and [ walk; the
# screenshot shows the tier band above the mark strip (black, the label in
# yellow between the two white boundary lines, which run up through the
# waveform), and after F11 the band is gone.  The readout in the log shows the
# walk's cursor frames; back in the normal view its band is there too.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

$py - <<'P'
import math, struct, wave
fs, n = 10000, 20000
w = wave.open('tone.wav', 'wb')
w.setnchannels(1); w.setsampwidth(2); w.setframerate(fs)
w.writeframes(b''.join(struct.pack('<h', int(6000 * math.sin(2 * math.pi * 220 * i / fs))) for i in range(n)))
w.close()
P

# Home puts the page at frame 0: frame k in column k.  The walk ends on the
# boundary at frame 300; the cursor is then moved off the lines to frame 400.
cat > script.txt <<'EOS'
F5
Home
C-Right
C-Right
B
C-Right
C-Right
C-Right
C-Right
B
Left
L
text vowel
Enter
[
]
C-Right
C-Right
shot band.png
F11
shot noband.png
F11
Esc
shot normal.png
EOS
TAMRO_VIDEO=headless TAMRO_EVENTS=script.txt TAMRO_LOG=log.txt "$tamro" tone.wav 2>/dev/null
check '[ $? -eq 0 ]' 'the run ends with status 0'
check '[ -s band.png ] && [ -s noband.png ] && [ -s normal.png ]' 'the screenshots are written'

$py - "$lib" <<'P'
import sys
sys.path.insert(0, sys.argv[1])
import png
im, off = png.Image('band.png'), png.Image('noband.png')
black, yellow, white, blue = (0, 0, 0), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF), (0, 0, 0xAA)
# One window: rows 0..y2 with the mark strip in the last 20 rows; the band
# lies just above it.  Find the band: rows whose middle columns are black.
rows = [y for y in range(0, 222) if im.rgb(50, y) == black and im.rgb(600, y) == black]
assert rows, 'no band rows'
top, bottom = min(rows), max(rows)
assert 10 <= bottom - top <= 20, ('band height', top, bottom)
# The boundaries at frames 100 and 300 are columns 100 and 300: white lines
# from the waveform's top down into the band.
for x in (100, 300):
    assert all(im.rgb(x, y) == white for y in range(5, top - 5, 7)), ('boundary line', x)
# The label between them, in yellow; none outside.
between = sum(im.rgb(x, y) == yellow for x in range(101, 300) for y in range(top, bottom + 1))
outside = sum(im.rgb(x, y) == yellow for x in range(320, 620) for y in range(top, bottom + 1))
assert between > 20 and outside == 0, ('label', between, outside)
# Without the band those rows belong to the window again.
assert not any(off.rgb(50, y) == black and off.rgb(600, y) == black for y in range(top + 1, bottom)), 'band after F11'
# Back in the normal view the band is at the window's bottom there too.
normal = png.Image('normal.png')
assert sum(normal.rgb(300, y) == black and normal.rgb(600, y) == black for y in range(top, 222)) >= 10, 'band in the normal view'
P
check '[ $? -eq 0 ]' 'band.png: the band above the mark strip, the label between the boundary lines'
check 'grep -q "^sts  Cursor at  0.0100/2.0000 s , (   100/ 20000)" log.txt' '[ walks back to the boundary at frame 100'
check 'grep -q "^sts  Cursor at  0.0300/2.0000 s , (   300/ 20000)" log.txt' '] walks on to the boundary at frame 300'
exit $fail
