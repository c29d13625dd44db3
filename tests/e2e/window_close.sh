#!/bin/bash
# The window's close button (the WM_DELETE_WINDOW message a window manager
# sends) in a real SDL window on a private X server: with nothing changed
# the run ends at once; with a changed signal it asks first, n stays, y
# ends the run through its exit path and removes the recovery copies.
# Usage: window_close.sh path-to-tamro [source-dir]
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
. "$lib/xserver.sh"
start_xserver
for tool in xwininfo xdotool; do
    command -v $tool >/dev/null || die "$tool is needed (packages x11-utils, xdotool)"
done
run_env=(env -u TAMRO_VIDEO DISPLAY=:$n SDL_VIDEODRIVER=x11
         ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")
sox -r 8000 -n -r 8000 -b 16 -c 1 "$work/a.wav" synth 2 sine 440 vol 0.5

# Sends the close message to the window named Tamro, as a window manager does.
close_window() {
    local wid
    wid=$(DISPLAY=:$n xwininfo -root -tree 2>/dev/null | awk '/"Tamro"/ {print $1; exit}')
    [ -n "$wid" ] || return 1
    "$py" - ":$n" "$wid" <<'PY'
import ctypes, sys
x = ctypes.CDLL('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
d = ctypes.c_void_p(x.XOpenDisplay(sys.argv[1].encode()))
assert d.value, 'no display'
wid = int(sys.argv[2], 0)
protocols = x.XInternAtom(d, b'WM_PROTOCOLS', 0)
delete = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)
class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]
class XEvent(ctypes.Union):
    _fields_ = [('xclient', ClientMessage), ('pad', ctypes.c_long * 24)]
e = XEvent()
e.xclient.type = 33  # ClientMessage
e.xclient.window = wid
e.xclient.message_type = protocols
e.xclient.format = 32
e.xclient.data[0] = delete
e.xclient.data[1] = 0  # CurrentTime
x.XSendEvent(d, ctypes.c_ulong(wid), 0, 0, ctypes.byref(e))
x.XSync(d, 0)
x.XCloseDisplay(d)
PY
}

# Starts a run whose script ends (the keyboard then counts) after $1, and
# waits for its screenshot.
start_run() {
    printf '%sshot %s/%s.png\n' "$1" "$work" "$2" >"$work/$2.events"
    (cd "$work" && exec timeout -k 5 30 "${run_env[@]}" TAMRO_EVENTS="$work/$2.events" TAMRO_LOG="$work/$2.log" \
        "$tamro" a.wav </dev/null >"$work/$2.out" 2>&1) &
    tpid=$!
    for _ in $(seq 1 100); do [ -s "$work/$2.png" ] && break; sleep 0.1; done
    [ -s "$work/$2.png" ] || { kill "$tpid" 2>/dev/null; die "run $2 showed nothing: $(cat "$work/$2.out")"; }
    sleep 0.3
}
alive() { kill -0 "$tpid" 2>/dev/null; }
wait_end() {
    for _ in $(seq 1 50); do alive || break; sleep 0.1; done
    alive && { kill "$tpid"; return 1; }
    wait "$tpid"
}

# 1. Nothing changed: the close ends the run.
start_run '' plain
close_window || die "no window named Tamro"
wait_end; rc=$?
check "[ $rc -eq 0 ]" "unchanged: the close ended the run with status $rc"
check "! grep -q 'Quit anyway' $work/plain.log" "unchanged: no question"

# 2. A cut: the question; n stays, y ends.
start_run 'E
T
Home
.
wait 20
' changed
close_window || die "no window named Tamro"
sleep 1
check alive "changed: the close ended the run without a question"
check "grep -q '^msg  1 changed signal(s) not saved. Quit anyway? (y/N) \$' $work/changed.log" "changed: the question"
DISPLAY=:$n xdotool key n
sleep 0.5
check alive "changed: n ended the run"
close_window
sleep 0.5
DISPLAY=:$n xdotool key y
wait_end; rc=$?
check "[ $rc -eq 0 ]" "changed: y ended the run with status $rc"
check "grep -q 'Tamro 1.0' $work/changed.out" "changed: exit banner"
check "[ -z \"\$(ls -A $TAMRO_RECOVERY 2>/dev/null)\" ]" "changed: a confirmed quit leaves no recovery copies"

[ $fail -eq 0 ] && echo "window close: all passed"
exit $fail
