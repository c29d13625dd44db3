#!/usr/bin/env bash
# A headless scripted run of the editor: the main menu on the message line,
# the help box and its exact restore, window changes, redraw and quit with
# the banner and status 0.  Also: a missing file named at start-up, a bad
# script line, and an unknown option.
set -u
tamro=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail=0
check() { if ! eval "$1"; then echo "FAIL: $2"; fail=1; fi; }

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
/usr/bin/python3 - "$work" <<'P' || fail=1
import sys, zlib, struct
def png(path):
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path
    pos, chunks = 8, {}
    idat = b''
    while pos < len(data):
        n, t = struct.unpack('>I4s', data[pos:pos+8])
        body = data[pos+8:pos+8+n]
        if t == b'IDAT': idat += body
        else: chunks[t] = body
        pos += 12 + n
    w, h, depth, ctype = struct.unpack('>IIBB', chunks[b'IHDR'][:10])
    assert (w, h) == (640, 480), (w, h)
    raw = zlib.decompress(idat)
    bpp = {2: 3, 6: 4, 3: 1}[ctype]
    assert depth == 8
    stride = w * bpp
    rows, prev = [], bytearray(stride)
    i = 0
    for y in range(h):
        f = raw[i]; line = bytearray(raw[i+1:i+1+stride]); i += 1 + stride
        for x in range(stride):
            a = line[x-bpp] if x >= bpp else 0
            b = prev[x]; c = prev[x-bpp] if x >= bpp else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c; pa, pb, pc = abs(p-a), abs(p-b), abs(p-c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line)); prev = line
    pal = chunks.get(b'PLTE')
    def px(x, y):
        if ctype == 3:
            k = rows[y][x]; return tuple(pal[3*k:3*k+3])
        return tuple(rows[y][x*bpp:x*bpp+3])
    return px
d = sys.argv[1]
start, helpbox, after = png(d + '/start.png'), png(d + '/help.png'), png(d + '/after.png')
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
