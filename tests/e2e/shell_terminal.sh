#!/usr/bin/env bash
# Before the screen opens the editor talks to the terminal: a file that
# cannot be opened is named and the editor waits for one key from the
# terminal; Ctrl-C (the interrupt) during that wait ends the run with the
# banner and status 9.  Run on a pseudo-terminal.
source "$(dirname "$0")/lib/common.sh" "$@"
cat > onterminal.py <<'P'
import os, pty, signal, sys, time
tamro, action = sys.argv[1], sys.argv[2]
pid, fd = pty.fork()
if pid == 0:
    os.environ["TAMRO_VIDEO"] = "headless"
    os.environ.pop("TAMRO_EVENTS", None)
    os.execv(tamro, ["tamro", "nothere.wav"])
out = b""
deadline = time.time() + 10
while b"Press any key" not in out and time.time() < deadline:
    out += os.read(fd, 4096)
time.sleep(0.3)
waiting = os.waitpid(pid, os.WNOHANG)[0] == 0
if action == "int":
    os.kill(pid, signal.SIGINT)
else:
    os.write(fd, b"k")
while True:
    try:
        d = os.read(fd, 4096)
    except OSError:
        break
    if not d:
        break
    out += d
_, status = os.waitpid(pid, 0)
print("waiting=%d status=%d" % (waiting, os.WEXITSTATUS(status) if os.WIFEXITED(status) else -1))
sys.stdout.write(out.decode(errors="replace").replace("\r", ""))
P
timeout 30 "$py" onterminal.py "$tamro" int > int.txt
check 'grep -qx "waiting=1 status=9" int.txt' "interrupt during the key wait: $(head -1 int.txt)"
check 'grep -qx "can.t open nothere.wav" int.txt' "missing file named"
check 'grep -qx "Tamro 1.0, an editor for sampled speech and audio signals" int.txt' "banner after the interrupt"
timeout 30 "$py" onterminal.py "$tamro" key > key.txt
check 'grep -qx "waiting=1 status=0" key.txt' "a key ends the wait: $(head -1 key.txt)"
exit $fail
