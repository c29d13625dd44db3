#!/bin/bash
# The editor in a real SDL window on a private X server: a scripted run
# takes a screenshot of the main menu and quits with Ctrl-C; a second run
# keeps its window open after its script (in a dialog) and is ended by
# SIGTERM, which it must take as Ctrl-C and leave normally; a third has its
# window destroyed by another client and must leave normally too.
# Usage: xvfb_window.sh path-to-tamro [source-dir]
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
. "$lib/xserver.sh"
# The window checks need xwininfo: without it they cannot run, and that is a
# failure (a missing install step), never a quiet pass.
command -v xwininfo >/dev/null || die "xwininfo (package x11-utils) is not installed: the window checks cannot run"
start_xserver

# Under AddressSanitizer the X11 path reports leaks inside libdbus and the
# X libraries that SDL loads and unloads itself (no name to suppress them
# by); the program's own leaks are checked by the headless tests.
run_env=(env -u TAMRO_VIDEO -u TAMRO_LOG DISPLAY=:$n SDL_VIDEODRIVER=x11
         ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")

# 1. Screenshot and Ctrl-C.
printf 'wait 5\nshot %s/menu.png\nC-c\n' "$work" >"$work/events"
(cd "$work" && timeout -k 5 20 "${run_env[@]}" TAMRO_EVENTS="$work/events" "$tamro" </dev/null >"$work/out1" 2>&1)
rc=$?
[ $rc -eq 0 ] || die "scripted windowed run ended with status $rc: $(cat "$work/out1")"
[ -s "$work/menu.png" ] || die "no screenshot written"

# The PNG: 640 x 480, and the main menu's yellow (VGA colour 14) text on
# the message line, cell rows 449..462 of text row 461.
PYTHONPATH="$lib${PYTHONPATH:+:$PYTHONPATH}" "$py" - "$work/menu.png" <<'PY' || die "screenshot check failed"
import sys
import png
img = png.Image(sys.argv[1])
w, h, depth, ctype = img.w, img.h, img.depth, img.ctype
assert (w, h) == (640, 480), f'size {w}x{h}'
assert depth == 8 and ctype in (2, 3), f'depth {depth} type {ctype}'
rgb = img.rgb
yellow = (0xFF, 0xFF, 0x55)
menu = sum(rgb(x, y) == yellow for y in range(449, 463) for x in range(640))
assert menu > 100, f'only {menu} yellow pixels on the menu line'
# The menu starts with " Tamro:": the first cell is blank, the second not.
assert not any(rgb(x, y) == yellow for y in range(449, 463) for x in range(0, 8))
assert any(rgb(x, y) == yellow for y in range(449, 463) for x in range(8, 16))
print(f'screenshot ok: {menu} yellow pixels on the menu line')
PY

# 2. The window stays after the script, here inside the file-name dialog
# of FILE, Load; SIGTERM ends the run normally all the same.
printf 'f\nl\ntext ab\nshot %s/second.png\n' "$work" >"$work/events2"
(cd "$work" && exec timeout -k 5 20 "${run_env[@]}" TAMRO_EVENTS="$work/events2" "$tamro" </dev/null >"$work/out2" 2>&1) &
tpid=$!
# The window is looked up with xwininfo once the run has got past its script.
found=""
for _ in $(seq 1 100); do
    if [ -s "$work/second.png" ] && kill -0 "$tpid" 2>/dev/null; then
        DISPLAY=:$n xwininfo -root -tree 2>/dev/null | grep -q '"Tamro"' && { found=1; break; }
    fi
    sleep 0.1
done
[ -n "$found" ] || { kill "$tpid" 2>/dev/null; die "no window named Tamro on the display: $(cat "$work/out2")"; }
kill -TERM "$tpid" 2>/dev/null   # timeout passes SIGTERM on to the editor
wait "$tpid"
rc=$?
[ $rc -eq 0 ] || die "SIGTERM run ended with status $rc: $(cat "$work/out2")"
grep -q "Tamro 1.0" "$work/out2" || die "no exit banner after SIGTERM: $(cat "$work/out2")"

# 3. The window destroyed by another X client (not the window manager's
# close): the run still ends through its exit path, status 0 and banner.
printf 'f\nl\ntext ab\nshot %s/third.png\n' "$work" >"$work/events3"
(cd "$work" && exec timeout -k 5 20 "${run_env[@]}" TAMRO_EVENTS="$work/events3" "$tamro" </dev/null >"$work/out3" 2>&1) &
tpid=$!
wid=""
for _ in $(seq 1 100); do
    [ -s "$work/third.png" ] && wid=$(DISPLAY=:$n xwininfo -root -tree 2>/dev/null | awk '/"Tamro"/ {print $1; exit}')
    [ -n "$wid" ] && break
    sleep 0.1
done
[ -n "$wid" ] || { kill "$tpid" 2>/dev/null; die "no window named Tamro for the third run: $(cat "$work/out3")"; }
"$py" - ":$n" "$wid" <<'PY' || { kill "$tpid" 2>/dev/null; die "could not destroy the window"; }
import ctypes, sys
x = ctypes.CDLL('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
d = ctypes.c_void_p(x.XOpenDisplay(sys.argv[1].encode()))
assert d.value, 'no display'
x.XDestroyWindow(d, ctypes.c_ulong(int(sys.argv[2], 0)))
x.XSync(d, 0)
x.XCloseDisplay(d)
PY
wait "$tpid"
rc=$?
[ $rc -eq 0 ] || die "run with its window destroyed ended with status $rc: $(cat "$work/out3")"
grep -q "Tamro 1.0" "$work/out3" || die "no exit banner after the window was destroyed: $(cat "$work/out3")"
echo "1 passed, 0 failed"
