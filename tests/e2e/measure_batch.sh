#!/usr/bin/env bash
# tamro-measure as a batch program: it has no SDL among its libraries, it
# measures a small corpus, and the README's GNU parallel line and Slurm job
# array (run here task by task, as the scheduler would) give the same table.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

measure=$(dirname "$tamro")/tamro-measure
check '[ -x "$measure" ]' "no tamro-measure beside $tamro"
ldd "$measure" > ldd.txt 2>&1
check '! grep -qi sdl ldd.txt' "tamro-measure links SDL: $(grep -i sdl ldd.txt)"
check 'command -v parallel >/dev/null' "GNU parallel is missing (package parallel)"
check 'command -v sox >/dev/null' "sox is missing"

# Six vowels of different lengths, each with a TextGrid of three intervals.
for i in 1 2 3 4 5 6; do
  d=$(echo "0.5 + $i * 0.2" | bc -l)
  sox -n -r 16000 -b 16 -c 1 "v$i.wav" synth "$d" sawtooth $((90 + 10 * i)) lowpass 3000 vol 0.5 2>/dev/null
  d=$(soxi -D "v$i.wav")
  cat > "v$i.TextGrid" <<TG
File type = "ooTextFile"
Object class = "TextGrid"
0
$d
<exists>
1
"IntervalTier"
"v"
0
$d
3
0
0.1
"a$i"
0.1
0.3
""
0.3
$d
"b$i"
TG
done
ls v*.wav > files.txt
PATH=$(dirname "$measure"):$PATH
tamro-measure $(cat files.txt) > direct.tsv
rc=$?
check '[ $rc -eq 0 ]' "tamro-measure status $rc"
check '[ $(wc -l < direct.tsv) -eq 13 ]' "direct table: $(wc -l < direct.tsv) lines, not 13"

# A damaged SDS file (every data packet's marker overwritten): libsndfile
# reads its samples but prints a notice on standard output for each
# packet.  The table on standard output must hold only its header and the
# row, and the notices must have gone to standard error.
/usr/bin/python3 - "$src/tests/fuzz/corpus/load/c.sds" damaged.sds <<'PY'
import sys
d = bytearray(open(sys.argv[1], 'rb').read())
for i in range(21, len(d), 127):
    d[i] = 0x4e
open(sys.argv[2], 'wb').write(d)
PY
tamro-measure --points 0.001 damaged.sds > sds.tsv 2> sds.err
rc=$?
check '[ $rc -eq 0 ]' "damaged SDS: status $rc"
check '[ "$(head -1 sds.tsv)" = "$(head -1 direct.tsv)" ]' "damaged SDS: header $(head -1 sds.tsv | cut -c1-60)"
check '[ $(wc -l < sds.tsv) -eq 2 ] && [ "$(tail -1 sds.tsv | cut -f1,2)" = "$(printf "damaged.sds\tpoints")" ]' \
  "damaged SDS: the table holds $(grep -vc '^file' sds.tsv) other lines, the first: $(sed -n 2p sds.tsv | cut -c1-60)"
check 'grep -q "Error A" sds.err' "damaged SDS: libsndfile printed no notice, so the fixture shows nothing"

# The README's lines, taken from it as they stand.
readme=$src/README.md
block() { awk -v m="<!-- $1 -->" '$0 == m {on = 1; next} on && /^    / {print substr($0, 5); next} on {exit}' "$readme"; }
block parallel-example > par.sh
block slurm-example > task.sh
block slurm-merge > merge.sh
check '[ -s par.sh ] && [ -s task.sh ] && [ -s merge.sh ]' "README examples not found"
bash par.sh 2> par.err
check 'cmp -s all.tsv direct.tsv' "GNU parallel table differs: $(diff all.tsv direct.tsv | head -5) $(head -3 par.err)"

rm -f all.tsv
for k in $(seq 0 99); do
  SLURM_ARRAY_TASK_ID=$k SLURM_CPUS_PER_TASK=2 bash task.sh 2>> task.err
done
bash merge.sh
check '[ "$(head -1 all.tsv)" = "$(head -1 direct.tsv)" ]' "Slurm table header"
check '[ "$(tail -n +2 all.tsv | sort)" = "$(tail -n +2 direct.tsv | sort)" ]' "Slurm table rows differ: $(head -3 task.err)"
exit $fail
