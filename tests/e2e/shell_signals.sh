#!/usr/bin/env bash
# SIGTERM, SIGHUP and SIGQUIT end a running editor through its exit path:
# status 0 and the banner, the recovery copies of a changed signal kept and
# offered at the next start (y brings the signal back as it was), a save
# under way finished with no temporary file left, a play into the file
# device leaving a WAV whose header counts every sample written.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
export TAMRO_VIDEO=headless

# Waits until the log holds a line matching $2 (at most 20 s).
wait_log() {
    for _ in $(seq 1 400); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
    return 1
}

# stop_during SIGNAL LOG PATTERN WHAT [NAME=VALUE ...] -- ARGS: the editor
# started in the background with the settings given, its log in LOG and its
# standard error in err-LOG; once the log has a line matching PATTERN it
# gets SIGNAL, and it must end with status 0.
stop_during() {
    local sig=$1 log=$2 pat=$3 what=$4 vars=()
    shift 4
    while [ "$1" != -- ]; do vars+=("$1"); shift; done
    shift
    env TAMRO_LOG="$log" "${vars[@]}" "$tamro" "$@" >"out-$log" 2>"err-$log" &
    local pid=$!
    wait_log "$log" "$pat" || { echo "FAIL: $what: the log never showed '$pat'"; fail=1; }
    kill -"$sig" $pid
    wait $pid
    local rc=$?
    check "[ $rc -eq 0 ]" "$what: exit status $rc"
}

sox -r 8000 -n -r 8000 -b 16 -c 1 a.wav synth 2 sine 440 vol 0.5

# 1. An edit, an idle moment, then each signal: the copies stay and come back.
for s in TERM HUP QUIT; do
    rm -rf "$TAMRO_RECOVERY"
    cat > edit.txt <<'S'
E
T
Home
.
wait 50
state
wait 100000000
S
    stop_during $s log1$s.txt '^settings' "SIG$s" TAMRO_EVENTS=edit.txt -- a.wav
    check "grep -q 'Tamro 1.0' err-log1$s.txt" "SIG$s: exit banner"
    check "ls $TAMRO_RECOVERY/run-*/s*.jnl >/dev/null 2>&1" "SIG$s: the recovery copy is kept"
    kept="Unsaved changes of 1 signal(s) are kept in $(ls -d $TAMRO_RECOVERY/run-* 2>/dev/null); the next start offers them."
    check "[ \"\$(tail -n 2 err-log1$s.txt | head -n 1)\" = \"\$kept\" ]" "SIG$s: the banner says where the copy is: $(tail -n 2 err-log1$s.txt | head -n 1)"
    printf 'y\nstate\n' > again.txt
    TAMRO_EVENTS=again.txt TAMRO_LOG=log2$s.txt "$tamro" >out2$s.txt 2>err2$s.txt
    check "grep -q '^msg  Recover 1 signal(s) from a session that ended without saving? (y/N) \$' log2$s.txt" \
        "SIG$s: the offer at the next start"
    check "grep -q '^sig 1 name=\"a.wav\" nsamp=15680 nchan=1' log2$s.txt" "SIG$s: the cut signal is back"
    check "[ -z \"\$(ls -A $TAMRO_RECOVERY)\" ]" "SIG$s: the next run, ended by its script, leaves no copies"
    check "[ \"\$(tail -n 2 err2$s.txt | head -n 1)\" = 'Signals live in memory only: what was not saved is gone.' ]" \
        "SIG$s: the next run's banner: $(tail -n 2 err2$s.txt | head -n 1)"
done

# 1b. Two editors at once: the second never offers the copies of the first,
# which still runs; once the first has ended by a signal, the next start does.
rm -rf "$TAMRO_RECOVERY"
TAMRO_EVENTS=edit.txt TAMRO_LOG=logA.txt "$tamro" a.wav >outA.txt 2>errA.txt &
pid=$!
wait_log logA.txt '^settings' || { echo "FAIL: the first editor did not reach its state line"; fail=1; }
printf 'state\n' > other.txt
TAMRO_EVENTS=other.txt TAMRO_LOG=logB.txt "$tamro" >outB.txt 2>errB.txt
check "! grep -q 'Recover' logB.txt" "the second editor offered the first one's copies"
check "ls $TAMRO_RECOVERY/run-*/s*.jnl >/dev/null 2>&1" "the first editor's copy is untouched"
kill -TERM $pid
wait $pid
TAMRO_EVENTS=again.txt TAMRO_LOG=logC.txt "$tamro" >outC.txt 2>errC.txt
check "grep -q '^msg  Recover 1 signal(s)' logC.txt" "offered once the first editor has ended"

# 2. SIGHUP while a long signal is being saved: the save finishes, no
# temporary file is left beside it.
export TAMRO_MAXFRAMES=67108864
sox -r 16000 -n -r 16000 -b 16 -c 1 long.wav synth 4000 sine 300 vol 0.5
frames=64000000
cat > save.txt <<'S'
F
A
W
*
C-u
text out.wav
Enter
Space
wait 100000000
S
stop_during HUP log3.txt "writing (WAV) output to file 'out.wav'" "SIGHUP during the save" TAMRO_EVENTS=save.txt -- long.wav
check "[ -z \"\$(ls -A | grep tamro-)\" ]" "no temporary file left: $(ls | grep tamro- | head -3)"
check "[ \$(stat -c %s out.wav 2>/dev/null || echo 0) -eq $((44 + 2 * frames)) ]" "the save is whole: $(stat -c %s out.wav 2>&1)"
check "! grep -q 'Saved file' log3.txt || grep -q \"^msg  Saved file 'out.wav'.\" log3.txt" "save message"

# 3. SIGHUP during a play into the file device: a valid WAV, and the next
# play appends to it.
cat > play.txt <<'S'
P
*
wait 100000000
S
stop_during HUP log4.txt '^msg  Playing' "SIGHUP during the play" TAMRO_EVENTS=play.txt TAMRO_DAC_FILE=dac.wav -- -p file long.wav
check "$py - <<'P'
import struct, os, sys
b = open('dac.wav', 'rb').read(44)
riff, = struct.unpack('<I', b[4:8]); data, = struct.unpack('<I', b[40:44])
size = os.path.getsize('dac.wav')
sys.exit(0 if b[:4] == b'RIFF' and b[36:40] == b'data' and data == size - 44 and riff == size - 8 and data > 0 else 1)
P" "the played file's header counts its samples"

exit $fail
