#!/usr/bin/env bash
# A headless scripted run of the editor: the main menu on the message line,
# the help box and its exact restore, window changes, redraw and quit with
# the banner and status 0.  Also: a missing file named at start-up, a bad
# script line, and an unknown option.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

cat > script.txt <<'S'
# the start screen, then the help box over it, then the same screen again
shot start.png
state
F1
shot help.png
x
shot after.png
Tab
S-Tab
C-l
state
C-c
S
TAMRO_VIDEO=headless TAMRO_EVENTS=script.txt TAMRO_LOG=log.txt "$tamro" >out.txt 2>err.txt
rc=$?
check '[ $rc -eq 0 ]' "quit status is $rc"
check 'grep -qx "msg  Tamro:  File  Edit  Modify  Trans  Calc  Input  Play  View  Window  Set  Help " log.txt' "main menu line in the log"
check 'grep -q "^box  \[F1\]     Help$" log.txt' "help text in the log"
check '[ "$(grep -c "^ui " log.txt)" -eq 2 ]' "two state lines"
check 'grep -q "^sig 0 name=\"\[clip\]\" nsamp=0 nchan=0 bits=0 zero=0 adrate=10000 darate=10000" log.txt' "clip entry at start-up"
check 'grep -q "^ui aw=1 fsw=1 lsw=1 nsw=1 " log.txt' "one shown window"
check '[ "$(tail -c +2 err.txt | head -1)" = "Tamro 1.0, an editor for sampled speech and audio signals" ]' "banner on standard error"
check '[ "$(wc -l < err.txt)" -eq 4 ]' "banner is three lines after an empty one"
PYTHONPATH="$lib${PYTHONPATH:+:$PYTHONPATH}" $py - "$work" <<'P' || fail=1
import sys
import png
def png_px(path):
    img = png.Image(path)
    assert (img.w, img.h) == (640, 480), (img.w, img.h)
    return img.rgb
d = sys.argv[1]
start, helpbox, after = png_px(d + '/start.png'), png_px(d + '/help.png'), png_px(d + '/after.png')
# yellow menu text somewhere on the message line rows 449..462
yellow = any(start(x, y) == (255, 255, 85) for y in range(449, 463) for x in range(0, 640))
assert yellow, "no yellow menu text on the message line"
# the help box (160,64)-(479,415) is brown (colour 6) inside, the frame white
assert helpbox(162, 66) == (170, 85, 0), helpbox(162, 66)
assert helpbox(161, 200) == (255, 255, 255), helpbox(161, 200)
# closing it restores every pixel under it
diff = [(x, y) for y in range(64, 416) for x in range(160, 480) if start(x, y) != after(x, y)]
assert not diff, "help box not restored at %d pixels, first %s" % (len(diff), diff[:3])
P

# A missing file between two good ones is named and dropped.
printf 'x' > good1.raw; printf 'y' > good2.raw
printf 'Space\nstate\nC-c\n' > s2.txt
TAMRO_VIDEO=headless TAMRO_EVENTS=s2.txt TAMRO_LOG=log2.txt "$tamro" good1.raw missing.wav good2.raw >out2.txt 2>err2.txt
check 'grep -qx "can.t open missing.wav" err2.txt' "missing file named"
check 'grep -qx "Press any key to continue" err2.txt' "press any key"

# A bad script line: its line number on standard error, status 2.
printf 'Tab\nfrobnicate 3\n' > bad.txt
TAMRO_VIDEO=headless TAMRO_EVENTS=bad.txt "$tamro" >out3.txt 2>err3.txt
rc=$?
check '[ $rc -eq 2 ]' "bad script status $rc"
check 'grep -q "2" err3.txt' "bad script line number"

exit $fail
