#!/usr/bin/env bash
# A user's session in a real SDL window on a private X server, driven by
# real X input (xdotool's keyboard and mouse through the XTEST extension, not
# the event script): start on the spoken example, load a second file through
# the file-name dialog with a pattern and the list, set marks with the right
# button, cut a segment and paste it into the other window, zoom, walk the
# cursor with a burst of keys sent without delay, enter and leave scroll
# mode, run an FFT into the clip window, play a segment through the file
# device, save through save_As with the overwrite question; then pan and zoom
# with the wheel, play the view, select with a drag and play and measure the
# selection, read the frequency under the pointer over a spectrogram, watch
# the progress line of a long FFT and stop it with Esc, quit with Ctrl-C;
# then a second run stopped by SIGTERM in the middle of a long FFT; last, the
# README's tour with its exact keys.
# What the window shows is read back from X window dumps: the message line,
# the status line and the window titles as drawn, glyph by glyph. The saved
# file is checked with sox and against the samples the edits must give.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
. "$lib/xserver.sh"
for t in xdotool xwd sox; do command -v $t >/dev/null || die "$t is not installed"; done
start_xserver 800x600x24
export DISPLAY=:$n

cp "$src/examples/sentence.wav" "$src/examples/vowel.wav" .
# 21 minutes at 16 kHz: an FFT of it takes seconds (2^26 points).
sox -n -r 16000 -b 16 -c 1 long.wav synth 1260 sine 300 vol 0.5 || die "sox could not make long.wav"
# run DIR OUT [NAME=VALUE ...] -- ARGS: the editor started in DIR in a real
# SDL window, its output in OUT, with the settings given; waits (up to 10
# s) for its window and focuses it: tpid is the editor, id its window.
# Under AddressSanitizer the X libraries that SDL loads report leaks of
# their own; the program's own leaks are checked by the headless tests.
run() {
    local dir=$1 out=$2 vars=()
    shift 2
    while [ "$1" != -- ]; do vars+=("$1"); shift; done
    shift
    (cd "$dir" && exec env -u TAMRO_VIDEO -u TAMRO_EVENTS SDL_VIDEODRIVER=x11 "${vars[@]}" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$tamro" "$@" </dev/null >"$out" 2>&1) &
    tpid=$!
    id=""
    for _ in $(seq 1 100); do
        id=$(xdotool search --name '^Tamro$' 2>/dev/null | head -1)
        [ -n "$id" ] && break
        kill -0 $tpid 2>/dev/null || die "the editor ended at start: $(cat "$out")"
        sleep 0.1
    done
    [ -n "$id" ] || die "no window named Tamro"
    xdotool windowfocus --sync "$id" 2>/dev/null || true
}
# ended WHAT: waits (up to 5 s) for the editor to end after a quit; rc is
# its exit status.
ended() {
    for _ in $(seq 1 50); do kill -0 $tpid 2>/dev/null || break; sleep 0.1; done
    if kill -0 $tpid 2>/dev/null; then kill $tpid; die "$1: Ctrl-C did not end the editor"; fi
    wait $tpid
    rc=$?
}

run . "$PWD/out.txt" TAMRO_LOG=log.txt TAMRO_DAC_FILE=played.wav TAMRO_ADC_FILE=sentence.wav \
    TAMRO_MAXFRAMES=134217728 -- -p file sentence.wav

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
# line BASELINE COLOUR: the text now drawn on that line of the last dump.
line() { PYTHONPATH="$lib" "$py" -c "import screen; print(screen.read_text(screen.Dump('s$step.xwd').crop(0,0), $1, $2))"; }
# pixel X Y: the colour of a pixel of a fresh dump.
pixel() { look px; PYTHONPATH="$lib" "$py" -c "import screen; print(''.join(str(screen.Dump('px.xwd').rgb($1, $2)).split()))"; }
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

# 10. The wheel over window 2 (below the clip window and window 1 now: rows
# 296 to 443, title on row 310).  VIEW All, then Ctrl + wheel away from the
# user zooms in to half the view around the frame under the pointer, and a
# notch towards the user pans a tenth of the view on; O plays the view.
key v a
expect 310 "$yellow" 'Duration = 1.7641 s' 'window 2 shows all of its signal'
xdotool mousemove --window "$id" 320 360 keydown ctrl click 4 keyup ctrl
expect 310 "$yellow" 'Duration = 0.8820 s' 'Ctrl + wheel zooms in to half the view'
xdotool mousemove --window "$id" 320 360 click 5
key o
msg "$menu"
check 'grep -qx "msg  Playing from frame 8479 to 22591 " log.txt' "O plays the panned view (frames 8479 to 22591): $(grep 'Playing from frame' log.txt | tail -1)"

# 11. A drag over window 2 selects the frames between press and release,
# drawn inverted (the blue background turns white inside the band only);
# P = plays them and C R = measures them.
xdotool mousemove --window "$id" 200 360 mousedown 1 mousemove --window "$id" 300 360 \
    mousemove --window "$id" 400 360 mouseup 1
sleep 0.5
inside=$(pixel 300 318); outside=$(pixel 100 318)
check '[ "$inside" = "(255,255,255)" ] && [ "$outside" = "(0,0,170)" ]' "selection band: inside $inside, outside $outside"
look selection
key p
msg ' PLAY:  From mark'
key equal
msg "$menu"
sel=$(sed -n 's/^msg  Playing from frame \([0-9]*\) to \([0-9]*\) $/\1 \2/p' log.txt | tail -1)
check '[ "$sel" = "12879 17324" ]' "P = plays the selection 12879 to 17324: '$sel'"
key c r equal
msg ' RMS = '
msg ' NSAMP = 4445.' 'RMS of the 4445 selected frames'
key space
msg "$menu"

# 12. Over a spectrogram the readout gives the frequency under the pointer
# and follows it.
key F7
xdotool mousemove --window "$id" 300 420
sts ' kHz'
low=$(line $stsy "$brown")
xdotool mousemove --window "$id" 300 330
for _ in $(seq 1 50); do
    look "s$step"
    high=$(line $stsy "$brown")
    [ "$high" != "$low" ] && break
    sleep 0.1
done
check '[ "$low" != "$high" ]' "the readout follows the pointer: '$low' then '$high'"
check 'echo "$high" | grep -q "f =  *[0-9.]* kHz"' "frequency shown whole: '$high'"
look readout
key F7

# 13. A long file loaded into a new window (its load shows progress too),
# then TRANSFORM FFT of all of it: the progress line, Esc, and the clip
# window keeps the spectrum it had.
key f l
expect 253 "$white" 'Enter name of file:' 'the load dialog'
key ctrl+u
typ 'long.wav'
key Return
msg ' (WAV) 20160000 samples (1 chan.) at 16000 Hz, ADC = 16 bits (signed)'
key space
key t f asterisk
msg ' FOURIER TRANSFORM ' 'the progress line'
msg '% [' 'the progress bar'
look progress
key Escape
msg ' FOURIER TRANSFORM stopped.'
expect 14 "$yellow" '0 : [FFT of w2(8801:17691)]' 'the clip window keeps its spectrum'
key space
msg "$menu"

# 14. INPUT Level with the file device: the sentence comes at its own rate,
# as from a microphone, so the meter's bar (columns 308 to 392) moves while
# it is on the screen: two dumps 0.4 s apart show it at other heights.
key i l
msg ' ADC Input Level    [ESC to exit]'
sleep 0.3
look meter1
sleep 0.4
look meter2
heights=$(PYTHONPATH="$lib" "$py" - <<'PY'
import screen
def top(name):
    d = screen.Dump(name)
    return min([y for y in range(0, 440) if d.rgb(350, y) == (255, 255, 255)] or [440])
print(top('meter1.xwd'), top('meter2.xwd'))
PY
)
check '[ "$(echo $heights | cut -d" " -f1)" != "$(echo $heights | cut -d" " -f2)" ]' "the level bar moves: tops $heights"
key Escape
msg "$menu"

# 15. Ctrl-C with window 1 changed by the cut and not saved: the question
# first; n stays, y ends the run through the normal exit path.
key ctrl+c
msg ' 1 changed signal(s) not saved. Quit anyway? (y/N)'
key n
msg "$menu"
check 'kill -0 $tpid 2>/dev/null' "n to the quit question ended the editor"
key ctrl+c
msg ' 1 changed signal(s) not saved. Quit anyway? (y/N)'
key y
ended "the journey"
check '[ $rc -eq 0 ]' "exit status $rc"
check 'grep -q "Tamro 1.0" out.txt' "exit banner"

# 16. SIGTERM in the middle of a long FFT ends the run within moments, not
# when the transform would have ended.
run . "$PWD/out2.txt" TAMRO_MAXFRAMES=134217728 -- -p null long.wav
msg "$menu"
key t f asterisk
msg '% [' 'the progress bar of the second run'
t0=$(date +%s.%N)
kill -TERM $tpid
for _ in $(seq 1 100); do kill -0 $tpid 2>/dev/null || break; sleep 0.05; done
t1=$(date +%s.%N)
if kill -0 $tpid 2>/dev/null; then kill -KILL $tpid; fi
wait $tpid
rc=$?
took=$("$py" -c "print(round($t1 - $t0, 2))")
check '"$py" -c "import sys; sys.exit(0 if $took < 3 else 1)"' "SIGTERM ended the run after $took s"
check '[ $rc -eq 0 ] && grep -q "Tamro 1.0" out2.txt' "SIGTERM: status $rc and the exit banner"

# 17. The README's tour, key for key as it is written there.
mkdir tour && cp "$src/examples/sentence.wav" "$src/examples/vowel.wav" tour/
run tour "$PWD/out3.txt" TAMRO_LOG=tourlog.txt TAMRO_DAC_FILE=tourplay.wav -- -p file sentence.wav
tlog=tour/tourlog.txt
# 1. A click moves the cursor; + - zoom, PgUp PgDn pan.
msg "$menu"
click 1 320 110
sts '( 19437/ 38813).'
key plus minus Prior Next
msg "$menu"
# 2. F L, *.wav and Enter list the files; Tab, an arrow, Enter load the
# vowel into the next window; its message waits: Space.
key f l
typ '*.wav'
key Return Tab Down Return
msg ' (WAV) 16000 samples (1 chan.) at 16000 Hz, ADC = 16 bits (signed)'
key space
expect 236 "$yellow" '2 : vowel.wav' 'the vowel in window 2'
# 3. Two right clicks set A and B.
click 3 200 330
click 3 400 330
sts '( 10028/ 16000).'
# 4. C F A B: the formants in a box, any key closes it; C R A B, Space,
# T F A B: the spectrum in the clip; F7 and back.
key c f a b
for _ in $(seq 1 50); do grep -q '^box Formant: frequency / bandwidth (Hz)' "$tlog" && break; sleep 0.1; done
check 'grep -q "^box Formant: frequency / bandwidth (Hz)" $tlog' "tour: the formant box"
key space
key c r a b
msg ' RMS = '
key space t f a b
expect 14 "$yellow" '0 : [FFT of w2(4989:10028)]' 'tour: the spectrum in the clip window'
key F7 F7
msg "$menu"
# 5. E T A B cuts, a click picks the other window, E P . pastes; Ctrl-Z, Ctrl-Y.
key e t a b
sts '(  4989/ 10961).' 'tour: window 2 after the cut'
click 1 320 220
key e p period
sts '( 19437/ 43852).' 'tour: window 1 after the paste'
key ctrl+z
msg ' Undone: Paste of w1'
key ctrl+y
msg ' Redone: Paste of w1'
# 6. P * plays the whole signal, Enter again, O the view.
key p asterisk Return o
msg "$menu"
check '[ "$(grep -c "^msg  Playing from \[Home\] to \[End\] " $tlog)" = 2 ]' "tour: P * and Enter play the whole signal"
check 'grep -q "^msg  Playing from frame 0 to 43852 " $tlog' "tour: O plays the view"
# 7. F A W *, Ctrl-U clears the offered name, a new name, Enter: saved.
key f a w asterisk
expect 253 "$white" 'Enter name of (WAV) output file:  sentence.wav' 'tour: the offered name'
key ctrl+u
typ 'tour.wav'
key Return
msg " Saved file 'tour.wav'."
key space
check '[ "$(soxi -s tour/tour.wav)" = 43852 ]' "tour: the saved file holds the pasted signal"
# 8. Ctrl-C quits, asking first: window 2, cut, is not saved.
key ctrl+c
msg ' 1 changed signal(s) not saved. Quit anyway? (y/N)'
key y
ended "tour"
check '[ $rc -eq 0 ]' "tour: exit status $rc"

# What the file device played: frames 8801 ... 17690 of window 2 at 16 kHz,
# then the view O played (14112 frames) and the selection (4445 frames).
check '[ "$(soxi -s played.wav)" = $((8890 + 14112 + 4445)) ] && [ "$(soxi -r played.wav)" = 16000 ]' "played: $(soxi played.wav 2>&1 | grep -E 'Rate|Duration')"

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
