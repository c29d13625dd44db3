#!/usr/bin/env bash
# A headless scripted run over two signals: the cursor keys, zoom, pan, Tab,
# the WINDOW menu (maximise, new, close), the scroll box, scroll mode with
# a page step and automatic scrolling, and mouse clicks in the windows.  Checks the state lines, the cursor
# readout and a screenshot (window frames, the cleared strip, the cursor line).
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

# long.wav: 100000 frames at 10000 Hz, frame i = (i mod 1000) - 500;
# short.wav: 500 frames.
$py - <<'P'
import wave, struct
def write(name, n):
    w = wave.open(name, 'wb')
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(10000)
    w.writeframes(b''.join(struct.pack('<h', (i % 1000) - 500) for i in range(n)))
    w.close()
write('long.wav', 100000)
write('short.wav', 500)
P

cat > script.txt <<'S'
C-Home
Right
Right
+
state
PgDn
state
-
state
Tab
state
Up
W
M
state
F4
W
N
state
W
C
state
Up
F3
F5
Right
PgDn
state
>
wait 5
Esc
state
shot final.png
click 320 300
state
click 320 100
click 320 100
click 320 5
state
C-c
S
TAMRO_VIDEO=headless TAMRO_EVENTS=script.txt TAMRO_LOG=log.txt "$tamro" long.wav short.wav >out.txt 2>err.txt
rc=$?
check '[ $rc -eq 0 ]' "quit status is $rc"

# The state lines: view of w1 and the ui line, one pair per state item.
grep '^sig 1 ' log.txt | sed 's/.* view=/view=/' > views.txt
grep '^ui ' log.txt > ui.txt
check '[ "$(wc -l < ui.txt)" -eq 11 ]' "eleven state lines, got $(wc -l < ui.txt)"
line() { sed -n "$1p" "$2"; }
# Right twice moves 156 frames each (the frames per column of the view); + halves the span around the cursor.
check '[ "$(line 1 views.txt)" = "view=0:50002" ]' "zoom in: $(line 1 views.txt)"
check 'line 1 ui.txt | grep -q "aw=1 .*curspnt=312 cursmin=0 cursmax=50002 "' "cursor after two steps: $(line 1 ui.txt)"
# PgDn: half a span on, the cursor in the middle of the new view.
check '[ "$(line 2 views.txt)" = "view=25001:75003" ]' "pan right: $(line 2 views.txt)"
check 'line 2 ui.txt | grep -q "curspnt=50002 "' "cursor after pan: $(line 2 ui.txt)"
# -: twice the span around the cursor, clamped to the signal.
check '[ "$(line 3 views.txt)" = "view=0:100000" ]' "zoom out: $(line 3 views.txt)"
check 'line 4 ui.txt | grep -q "^ui aw=2 fsw=1 lsw=2 nsw=2 "' "Tab to w2: $(line 4 ui.txt)"
check 'line 5 ui.txt | grep -q "^ui aw=1 .*curspnt=50002 .*maximize=1 "' "Up to w1, WINDOW Maximize: $(line 5 ui.txt)"
check 'line 6 ui.txt | grep -q "^ui aw=3 fsw=1 lsw=3 nsw=3 .*maximize=0 "' "WINDOW New: $(line 6 ui.txt)"
check 'line 7 ui.txt | grep -q "^ui aw=2 fsw=1 lsw=2 nsw=2 "' "WINDOW Close: $(line 7 ui.txt)"
# Scroll mode from cursor 50002: page 49680 (a multiple of 8), Right, then
# PgDn shifts by 320 and puts the cursor in the middle column: 50000 + 320.
check 'line 8 ui.txt | grep -q "^ui aw=1 .*curspnt=50320 .*scrollmode=1 scrollbox=1"' "scroll mode page step: $(line 8 ui.txt)"
last=$(line 9 ui.txt)
cur=$(echo "$last" | sed 's/.*curspnt=\([0-9]*\).*/\1/')
check 'echo "$last" | grep -q "scrollmode=0 scrollbox=1"' "Esc leaves scroll mode: $last"
check '[ "$cur" -gt 50320 ] && [ $((cur % 8)) -eq 0 ]' "automatic scrolling moved on by pages of 8 frames: $cur"
# Mouse: a click on w2 activates it; on w1 activates it again, then moves the
# cursor to the frame under the pointer; a click on its title band maximises.
check 'line 10 ui.txt | grep -q "^ui aw=2 "' "click activates w2: $(line 10 ui.txt)"
check 'line 11 ui.txt | grep -q "^ui aw=1 .*curspnt=50079 .*maximize=1 "' "clicks in w1: $(line 11 ui.txt)"
check 'grep -qx "sts  Cursor at   0.031/10.000 s , (   312/100000).  Value =   -188  " log.txt' "cursor readout"
check 'grep -q "^sts  Cursor at   5.032/10.000 s , ( 50320/100000).  Value =   -180  " log.txt' "readout in scroll mode"

PYTHONPATH="$lib${PYTHONPATH:+:$PYTHONPATH}" $py - "$cur" <<'P' || fail=1
import sys
import png
cur = int(sys.argv[1])
img = png.Image('final.png')
assert (img.w, img.h, img.depth, img.ctype) == (640, 480, 8, 3), (img.w, img.h, img.depth, img.ctype)
rows = img.rows
bad = []
def expect(ok, what):
    if not ok: bad.append(what)
# Two windows of 222 rows: w1 active (magenta frame), w2 inactive (dark grey),
# the strip below w2 down to the message line cleared to black.
expect(rows[0][320] == 5 and rows[221][320] == 5, "active frame of w1")
expect(rows[222][320] == 8 and rows[443][320] == 8, "inactive frame of w2")
expect(all(rows[444][x] == 0 for x in range(640)), "strip below the last window")
# The cursor line, drawn by XOR (colour 7) over the blue background (1) and the
# white waveform (15), stands at the mapped column of the cursor frame.
col = 3 + cur * 633 // 100000
expect(all(rows[y][col] in (6, 8) for y in range(20, 210)), "cursor line at column %d" % col)
expect(all(rows[y][col + 8] in (1, 15) for y in range(20, 210)), "no cursor line at column %d" % (col + 8))
if bad:
    print("FAIL: screenshot:", ", ".join(bad))
    sys.exit(1)
P

exit $fail
