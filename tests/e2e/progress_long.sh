#!/usr/bin/env bash
# Long work on a signal of 2^27 frames (TAMRO_MAXFRAMES=134217728, 8388.6 s at
# 16 kHz), headless, with the real clock: CALCULATE Pitch, the spectrogram of
# the whole view (F7) and CALCULATE Table over 5000 labelled intervals each
# show the progress line (name, percentage, bar) and stop on Esc with
# " NAME stopped. "; the stopped spectrogram is half drawn on the screen, and
# the next redraw (Ctrl-L) finishes it from where it stopped; a stopped table
# writes no file.  Pitch is left alone for the first 0.6 s, the others too.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

$py - <<'P'
import numpy as np, wave
n, fs = 1 << 27, 16000
period = np.round(12000 * np.sin(2 * np.pi * np.arange(100) / 100)).astype('<i2')  # 160 Hz
x = np.tile(period, n // 100 + 1)[:n]
w = wave.open('long.wav', 'wb')
w.setnchannels(1); w.setsampwidth(2); w.setframerate(fs)
w.writeframes(x.tobytes())
w.close()
dur = n / fs
# 5000 labelled intervals of 50 ms, then one unlabelled to the end (their
# boundary lines fill the first 19 columns of the window).
k = 5000
lines = ['File type = "ooTextFile"', 'Object class = "TextGrid"', '', '0', repr(dur), '<exists>', '1',
         '"IntervalTier"', '"syll"', '0', repr(dur), str(k + 1)]
for i in range(k):
    lines += [repr(i * 0.05), repr((i + 1) * 0.05), '"s%d"' % i]
lines += [repr(k * 0.05), repr(dur), '""']
open('long.TextGrid', 'w').write('\n'.join(lines) + '\n')
P
check '[ -s long.wav ] && [ -s long.TextGrid ]' 'the long signal and its tiers are written'

cat > script.txt <<'EOS'
C
P
*
wait 12
Esc
Esc
F7
wait 12
Esc
shot half.png
Esc
C-l
shot whole.png
F7
C
T
C-u
text out.tsv
Enter
wait 12
Esc
Esc
EOS
# The run is held to one CPU (the first this script may use), so that the
# spectrogram is computed by one worker and still runs when Esc comes
# after the script's waits; on more CPUs it is done before.
cpu=$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')
check '[ -n "$cpu" ]' 'taskset names the CPUs this script may use'
TAMRO_MAXFRAMES=134217728 TAMRO_VIDEO=headless TAMRO_EVENTS=script.txt TAMRO_LOG=log.txt taskset -c "$cpu" "$tamro" long.wav 2>/dev/null
check '[ $? -eq 0 ]' 'the run ends with status 0'
for name in PITCH SPECTROGRAM TABLE; do
  check "grep -Eq '^msg  $name +[0-9]+ % \\[#*\\.*\\]  Esc stops \$' log.txt" "the progress line of $name"
  check "grep -q '^msg  $name stopped\\. \$' log.txt" "$name stopped by Esc"
done
check '! grep -q "^msg  Pitch: " log.txt' 'a stopped Pitch shows no result'
check '[ ! -e out.tsv ]' 'a stopped Table writes no file'
# The spectrogram's second run takes up after the columns it had: its
# first line shows more than the stopped one's last.
$py - <<'P'
import re
lines = [l for l in open('log.txt', errors='replace') if l.startswith('msg  SPECTROGRAM')]
stop = next(i for i, l in enumerate(lines) if 'stopped' in l)
pct = lambda l: int(re.search(r'(\d+) %', l).group(1))
assert stop > 0 and stop + 1 < len(lines), lines
assert pct(lines[stop + 1]) > pct(lines[stop - 1]), (lines[stop - 1], lines[stop + 1])
P
check '[ $? -eq 0 ]' 'the redraw after the stop goes on from the columns already computed'
# half.png: greys in the columns the last line before the stop counted as
# done (633 columns from column 3), black (nothing yet) in the last ones;
# whole.png: greys all across.
$py - "$lib" <<'P'
import re, sys
sys.path.insert(0, sys.argv[1])
import png
lines = [l for l in open('log.txt', errors='replace') if l.startswith('msg  SPECTROGRAM')]
stop = next(i for i, l in enumerate(lines) if 'stopped' in l)
done = 3 + int(re.search(r'(\d+) %', lines[stop - 1]).group(1)) * 633 // 100
assert done < 600, ('stopped too late to tell', lines[stop - 1])
def lit(im, x0, x1):
    return sum(max(im.rgb(x, y)) > 40 for x in range(x0, x1) for y in range(30, 200, 4))
half, whole = png.Image('half.png'), png.Image('whole.png')
assert lit(half, 3, done) >= (done - 3) * 40, ('the columns computed are drawn', done)
assert lit(half, 600, 636) == 0, 'the columns not computed are empty'
assert lit(whole, 600, 636) > 36 * 40, 'the next redraw computed them'
P
check '[ $? -eq 0 ]' 'half.png half drawn, whole.png whole'
exit $fail
