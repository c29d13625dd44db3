#!/usr/bin/env bash
# Headless editing session on a stereo WAV made by sox: marks set by key and
# by click, copy, cut with a clicked end, paste in front of a mark, silence
# at a mark, reverse of a stereo segment, rescale, save as WAV.  The saved
# samples are checked against the same edits done here with numpy on the
# original file, the marks, cursor and view against the log's state lines.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

sox -r 8000 -n -r 8000 -b 16 -e signed-integer -c 2 a.wav synth 2000s sine 440 sine 300 vol 0.9

cat > script.txt <<'EOS'
state
# A by Ins at a clicked cursor, B by "0" (the lowest free letter), C by Ins
click 100 100
Ins
a
click 300 100
0
click 500 100
Ins
c
state
# copy A to B
E
C
a
b
state
# cut from B to a clicked frame between B and C
E
T
b
click 450 100
state
# paste the cut block in front of A
E
P
a
state
# 5 ms of silence in front of C
E
S
c
text 5
Enter
state
# reverse the pasted block: from the new mark B to A, given the wrong way round
M
R
a
b
state
# rescale from the start to C by 0.5
M
S
Home
c
text 0.5
Enter
state
F
A
W
*
C-u
text out.wav
Enter
Space
state
C-c
EOS
TAMRO_VIDEO=headless TAMRO_EVENTS=script.txt TAMRO_LOG=log.txt "$tamro" a.wav >out.txt 2>err.txt
rc=$?
if [ $rc -ne 0 ]; then echo "FAIL: exit status $rc"; cat err.txt; fail=1; fi
[ -f out.wav ] || { echo "FAIL: out.wav not written"; exit 1; }

/usr/bin/python3 - <<'P' || fail=1
import re, sys, wave
import numpy as np

def samples(path):
    with wave.open(path, 'rb') as w:
        assert w.getnchannels() == 2 and w.getsampwidth() == 2, path
        rate = w.getframerate()
        x = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').reshape(-1, 2)
    return rate, x.astype(np.int64)

# One dict per `state` line: the window 1 and clip records and the ui line.
states, cur = [], None
for line in open('log.txt'):
    if line.startswith('sig 0 '):
        cur = {'clip': line}
    elif line.startswith('sig 1 ') and cur is not None:
        cur['w1'] = line
    elif line.startswith('ui ') and cur is not None:
        cur['ui'] = line
        states.append(cur)
        cur = None
def field(line, name):
    return re.search(r'\b' + name + r'=("[^"]*"|\S*)', line).group(1)
def marks(st):
    m = field(st['w1'], 'marks')
    return {k: int(v) for k, v in (p.split(':') for p in m.split(',') if p)}
def num(st, rec, name):
    return int(field(st[rec], name))
def view(st):
    return tuple(int(v) for v in field(st['w1'], 'view').split(':'))

errors = []
def check(cond, what):
    if not cond:
        errors.append(what)

check(len(states) == 9, 'nine state blocks, got %d' % len(states))
rate, x = samples('a.wav')
s = states
check(num(s[0], 'w1', 'nsamp') == 2000 and view(s[0]) == (0, 2000), 'loaded whole, viewed whole')

# Marks by key at clicked cursors, in order A < B < C.
m = marks(s[1])
check(sorted(m) == ['A', 'B', 'C'] and m['A'] < m['B'] < m['C'], 'three marks: %s' % m)
check(num(s[1], 'ui', 'curspnt') == m['C'], 'cursor at the last mark set')
A, B, C = m['A'], m['B'], m['C']

# Copy A..B.
check(field(s[2]['clip'], 'name') == '"[copy of w1(%d:%d)]"' % (A, B), 'copy named by its frames')
check(num(s[2], 'clip', 'nsamp') == B - A, 'copy length')
check(marks(s[2]) == m, 'copy moves no mark')

# Cut B..clicked frame: the clip's name gives the clicked end.
a, b = map(int, re.search(r'\((\d+):(\d+)\)', field(s[3]['clip'], 'name')).groups())
check(a == B and B < b < C, 'cut from B to a frame before C: %d %d' % (a, b))
clip = x[a:b].copy()
x = np.concatenate([x[:a], x[b:]])
check(num(s[3], 'w1', 'nsamp') == len(x), 'cut length')
check(marks(s[3]) == {'A': A, 'C': C - (b - a)}, 'after the cut: B gone, C moved: %s' % marks(s[3]))
check(num(s[3], 'ui', 'curspnt') == a, 'cursor from inside the cut goes to its start')
check(view(s[3]) == (0, len(x)), 'whole view after the cut')

# Paste in front of A: the block is marked by the lowest free letter, B.
m = marks(s[3])
p = m['A']
x = np.concatenate([x[:p], clip, x[p:]])
ns = len(clip)
check(num(s[4], 'w1', 'nsamp') == len(x), 'paste length')
check(marks(s[4]) == {'A': p + ns, 'B': p, 'C': m['C'] + ns}, 'after the paste: %s' % marks(s[4]))
check(num(s[4], 'clip', 'nsamp') == ns, 'the clip keeps its block')

# Silence in front of C: 5 ms at 8000 Hz is 40 frames.
m = marks(s[4])
c = m['C']
x = np.concatenate([x[:c], np.zeros((40, 2), dtype=np.int64), x[c:]])
check(num(s[5], 'w1', 'nsamp') == len(x), 'silence length')
check(marks(s[5]) == {'A': m['A'], 'B': m['B'], 'C': c + 40}, 'after the silence: %s' % marks(s[5]))
check(view(s[5]) == (0, len(x)), 'whole view after the silence')

# Reverse B..A (ordered by the command), both channels kept in order.
m = marks(s[5])
lo, hi = m['B'], m['A']
x[lo:hi] = x[lo:hi][::-1].copy()
check(marks(s[6]) == {'A': hi, 'B': hi - 1, 'C': m['C']}, 'after the reverse: %s' % marks(s[6]))

# Rescale frames 0..C-1 by 0.5, truncating toward zero.
m = marks(s[6])
c = m['C']
x[:c] = np.trunc(x[:c] * 0.5).astype(np.int64)
check(marks(s[7]) == m, 'rescale moves no mark')

srate, y = samples('out.wav')
check(srate == 8000, 'saved rate %d' % srate)
check(y.shape == x.shape, 'saved %s frames, expected %s' % (y.shape, x.shape))
if y.shape == x.shape:
    bad = np.nonzero((y != x).any(axis=1))[0]
    check(len(bad) == 0, 'saved samples differ at %d frames, first %s' % (len(bad), bad[:5]))
check(num(s[8], 'w1', 'nsamp') == len(x), 'final length in the log')

for e in errors:
    print('FAIL:', e)
sys.exit(1 if errors else 0)
P
exit $fail
