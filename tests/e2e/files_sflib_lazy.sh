#!/usr/bin/env bash
# libsndfile is loaded when a file first needs it, not at start-up: the
# editor's program names no libsndfile among the libraries it needs, and
# still reads a FLAC file named at start-up and writes the same samples back
# as FLAC (compared with soundfile's reading of both).
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

command -v ldd >/dev/null || { echo "FAIL: ldd is missing"; exit 1; }
check '! ldd "$tamro" | grep -q libsndfile' "the program needs libsndfile at start-up"

$py - <<'P' || fail=1
import numpy as np, soundfile as sf
x = (np.sin(np.arange(12345) * 0.05) * 12000).astype('<i2')
sf.write('in.flac', x, 16000, subtype='PCM_16')
P
printf 'state\nF\nA\nF\nHome\nEnd\nC-u\ntext out.flac\nEnter\nSpace\nstate\nF\nX\ny\n' > script.txt
TAMRO_VIDEO=headless TAMRO_EVENTS=script.txt TAMRO_LOG=log.txt "$tamro" in.flac >out.txt 2>err.txt
check 'grep -q "^sig 1 name=\"in.flac\" nsamp=12345 nchan=1 " log.txt' "the FLAC file loaded at start-up"
check "grep -q \"^msg  Saved file 'out.flac'.\$\" log.txt" "saved out.flac"
$py - <<'P' || fail=1
import numpy as np, soundfile as sf
a, ra = sf.read('in.flac', dtype='int16')
b, rb = sf.read('out.flac', dtype='int16')
assert ra == rb == 16000, (ra, rb)
assert np.array_equal(a, b), "the FLAC written back differs"
P
exit $fail
