# A private X server for the end-to-end scripts that run the editor in a
# real window, sourced after common.sh: start_xserver starts Xvfb on a
# display number nobody uses and sets n (the display number) and xpid; the
# server is stopped and the work directory removed at exit.
xpid=""
stop_xserver() {
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
    [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap stop_xserver EXIT
die() { echo "FAIL: $*"; exit 1; }

# start_xserver [WxHxD]: another run may take the same number at the same
# moment, so a server that does not come up means: try the next one.
start_xserver() {
    command -v Xvfb >/dev/null || die "Xvfb is not installed"
    n=""
    for d in $(seq 71 140); do
        [ -e /tmp/.X$d-lock ] || [ -e /tmp/.X11-unix/X$d ] && continue
        Xvfb :$d -screen 0 "${1:-1024x768x24}" -noreset >"$work/xvfb.log" 2>&1 &
        xpid=$!
        for _ in $(seq 1 50); do
            # Up, and ours: the lock file names the server's process.
            if [ -e /tmp/.X11-unix/X$d ] && [ "$(tr -d ' ' </tmp/.X$d-lock 2>/dev/null)" = "$xpid" ]; then
                n=$d; break
            fi
            kill -0 "$xpid" 2>/dev/null || break
            sleep 0.1
        done
        [ -n "$n" ] && break
        kill "$xpid" 2>/dev/null
        wait "$xpid" 2>/dev/null
        xpid=""
    done
    [ -n "$n" ] || die "no X server could be started: $(cat "$work/xvfb.log")"
}
