#!/usr/bin/env bash
# A user's session in a real SDL window on a private X server, driven by
# real X input (xdotool's keyboard and mouse through the XTEST extension, not
# the event script): start on the spoken example, load a second file through
# the file-name dialog with a pattern and the list, set marks with the right
# button, cut a segment and paste it into the other window, zoom, walk the
# cursor with a burst of keys sent without delay, enter and leave scroll
# mode, run an FFT into the clip window, play a segment through the file
# device, save through save_As with the overwrite question, quit with Ctrl-C.
# What the window shows is read back from X window dumps: the message line,
# the status line and the window titles as drawn, glyph by glyph. The saved
# file is checked with sox and against the samples the edits must give.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
. "$lib/xserver.sh"
for t in xdotool xwd sox; do command -v $t >/dev/null || die "$t is not installed"; done
start_xserver 800x600x24
export DISPLAY=:$n

cp "$src/examples/sentence.wav" "$src/examples/vowel.wav" .
# Under AddressSanitizer the X libraries that SDL loads report leaks of
# their own; the program's own leaks are checked by the headless tests.
env -u TAMRO_VIDEO -u TAMRO_EVENTS SDL_VIDEODRIVER=x11 TAMRO_LOG=log.txt TAMRO_DAC_FILE=played.wav \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$tamro" -p file sentence.wav </dev/null >out.txt 2>&1 &
tpid=$!
id=""
for _ in $(seq 1 100); do
    id=$(xdotool search --name '^Tamro$' 2>/dev/null | head -1)
    [ -n "$id" ] && break
    kill -0 $tpid 2>/dev/null || die "the editor ended at start: $(cat out.txt)"
    sleep 0.1
done
[ -n "$id" ] || die "no window named Tamro"
xdotool windowfocus --sync "$id" 2>/dev/null || true

# The screen's colours as the window shows them.
yellow='(255,255,85)'; brown='(170,85,0)'; white='(255,255,255)'
msgy=461; stsy=477
step=0
# look NAME: a dump of the window as it is now.
look() { xwd -id "$id" -silent >"$1.xwd" || die "xwd failed"; }
# expect BASELINE COLOUR TEXT [what]: waits until TEXT is drawn on that text
# line (up to 10 s), else fails the step.
expect() {
    local base=$1 fg=$2 text=$3 what=${4:-$3}
    step=$((step + 1))
    for _ in $(seq 1 50); do
        look "s$step"
        if PYTHONPATH="$lib" "$py" - "s$step.xwd" "$base" "$fg" "$text" <<'PY'
import sys, screen
s = screen.Dump(sys.argv[1]).crop(0, 0)
fg = tuple(int(v) for v in sys.argv[3].strip('()').split(','))
sys.exit(0 if screen.shows(s, int(sys.argv[2]), fg, sys.argv[4]) else 1)
PY
        then return 0; fi
        kill -0 $tpid 2>/dev/null || die "step $step ($what): the editor ended: $(tail -5 out.txt)"
        sleep 0.2
    done
    local seen
    seen=$(PYTHONPATH="$lib" "$py" -c "import screen; print(repr(screen.read_text(screen.Dump('s$step.xwd').crop(0,0), $base, $fg)))")
    echo "FAIL: step $step ($what): wanted '$text' on row $base, the line reads $seen"
    fail=1
}
msg() { expect $msgy "$yellow" "$1" "message: $1"; }
sts() { expect $stsy "$brown" "$1" "status: $1"; }
key() { xdotool key --delay 40 "$@"; }
typ() { xdotool type --delay 40 "$1"; }
click() { xdotool mousemove --window "$id" "$2" "$3" click "$1"; }

menu=' Tamro:  File  Edit  Modify  Trans  Calc  Input  Play  View  Window  Set  Help'
# 1. The example in window 1, the main menu, the readout.
msg "$menu"
expect 14 "$yellow" '1 : sentence.wav' 'title of window 1'
expect 14 "$yellow" 'Duration = 2.4258 s' 'duration of window 1'
sts ' Cursor at  0.0200/2.4258 s , (   320/ 38813).'

# 2. FILE Load: a pattern, Enter lists the one match, Tab moves into the
# list, Enter takes it; the signal information waits for a key.
key f l
expect 253 "$white" 'Enter name of file:' 'the load dialog'
typ 'vo*.wav'
key Return
key Tab Return
msg ' (WAV) 16000 samples (1 chan.) at 16000 Hz, ADC = 16 bits (signed)'
key space
msg "$menu"

# 3. Window 1 made active by a left click, two marks by right clicks; the
# readout follows each to the frame under the pointer.  With two windows,
# window 1 holds the rows above 222 and window 2 those below.
click 1 320 110
click 3 200 110
sts '( 12102/ 38813).'
click 3 400 110
sts '( 24327/ 38813).'

# 4. EDIT cuT from mark A to mark B: 12225 frames go to the clip.
key e t
msg ' CUT:  From mark'
key a b
sts '/1.6618 s'
msg "$menu"

# 5. Paste into window 2 in front of the cursor (frame 320).
click 1 320 330
key e p
msg ' PASTE: in front of mark'
key period
expect 236 "$yellow" 'Duration = 1.7641 s' 'window 2 grew by the pasted segment'

# 6. Two more marks in window 2 (the paste left mark A at frame 320, so
# these are B and C), its spectrum into the clip window (which comes
# on screen above the signal windows), then the segment played through the
# file device (frames 8801 ... 17690).
click 3 200 330
sts '(  8801/ 28225).'
click 3 400 330
sts '( 17691/ 28225).'
key t f
msg ' FOURIER TRANSFORM:  From mark'
key b c
expect 14 "$yellow" '0 : [FFT of w2(8801:17691)]' 'the spectrum in the clip window'
expect 14 "$yellow" 'Bandwidth =  8.000 kHz' 'the spectrum covers half the rate'
msg "$menu"
key p
msg ' PLAY:  From mark'
key b c
msg "$menu"
# The play message stands only while the segment plays: the log has it.
check 'grep -qx "msg  Playing from B to C " log.txt' "play message"

# 7. Zoom in around the cursor until the view is narrower than the screen
# (28225 frames / 2^6), back to the first frame, then a burst of 300 Right
# presses sent without any delay: every one must arrive, one frame per step.
# The editor is stopped while the burst is sent, so that all 300 presses
# wait in its input at once when it goes on (sent to a running editor, each
# is taken before the next comes, and a queue that drops keys past a few
# dozen would go unseen).
key plus plus plus plus plus plus
msg "$menu"
key ctrl+Home
sts '(     0/ 28225).'
kill -STOP $tpid
xdotool key --delay 0 $(printf 'Right %.0s' $(seq 1 300))
kill -CONT $tpid
sts '(   300/ 28225).'

# 8. Scroll mode and back.
key F5
msg ' SCROLL MODE:  Edit  Modify  Calc  Play  Set  Help'
key Escape
msg "$menu"

# 9. save_As WAV over the loaded file: the whole signal, the default name,
# the overwrite question.
key f a w
msg ' FILE SAVE:  From mark'
key asterisk
expect 253 "$white" 'Enter name of (WAV) output file:  vowel.wav' 'save dialog with its default name'
key Return
msg " Overwrite existing file 'vowel.wav' (y/N) ?"
key y
msg " Saved file 'vowel.wav'."
key space
msg "$menu"

# 10. Ctrl-C with window 1 changed by the cut and not saved: the question
# first; n stays, y ends the run through the normal exit path.
key ctrl+c
msg ' 1 changed signal(s) not saved. Quit anyway? (y/N)'
key n
msg "$menu"
check 'kill -0 $tpid 2>/dev/null' "n to the quit question ended the editor"
key ctrl+c
msg ' 1 changed signal(s) not saved. Quit anyway? (y/N)'
key y
for _ in $(seq 1 50); do kill -0 $tpid 2>/dev/null || break; sleep 0.1; done
if kill -0 $tpid 2>/dev/null; then kill $tpid; die "Ctrl-C did not end the editor"; fi
wait $tpid
rc=$?
check '[ $rc -eq 0 ]' "exit status $rc"
check 'grep -q "Tamro 1.0" out.txt' "exit banner"

# What the file device played: frames 8801 ... 17690 of window 2 at 16 kHz.
check '[ "$(soxi -s played.wav)" = 8890 ] && [ "$(soxi -r played.wav)" = 16000 ]' "played: $(soxi played.wav 2>&1 | grep -E 'Rate|Duration')"

# The saved file: what sox reads equals the vowel with the cut segment of
# the sentence in front of frame 320.
check '[ "$(soxi -s vowel.wav)" = 28225 ] && [ "$(soxi -c vowel.wav)" = 1 ]' "saved file: $(soxi vowel.wav 2>&1 | grep -E 'Channels|Duration')"
sox vowel.wav -t raw -e signed -b 16 -L saved.raw
sox "$src/examples/vowel.wav" -t raw -e signed -b 16 -L vowel.raw
sox "$src/examples/sentence.wav" -t raw -e signed -b 16 -L sentence.raw
"$py" - <<'PY' || fail=1
import numpy as np
saved = np.fromfile('saved.raw', '<i2')
v, s = np.fromfile('vowel.raw', '<i2'), np.fromfile('sentence.raw', '<i2')
want = np.concatenate([v[:320], s[12102:24327], v[320:]])
if not np.array_equal(saved, want):
    bad = np.flatnonzero(saved[:len(want)] != want[:len(saved)])
    print(f'FAIL: saved samples differ from the edit ({len(saved)} vs {len(want)}; first at {bad[:3]})')
    raise SystemExit(1)
print('saved file ok: the vowel with 12225 frames of the sentence at frame 320')
PY
[ $fail -eq 0 ] && echo "journey passed: $step screen checks"
exit $fail
