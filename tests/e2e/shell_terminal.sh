#!/usr/bin/env bash
# Before the screen opens the editor talks to the terminal: a file that
# cannot be opened is named and the editor waits for one key from the
# terminal; Ctrl-C (the interrupt) during that wait ends the run with the
# banner and status 9, and so do SIGTERM, SIGQUIT and SIGHUP; every way out
# leaves the terminal with echo and line editing on.  Run on a
# pseudo-terminal whose settings are read after the editor has ended.
source "$(dirname "$0")/lib/common.sh" "$@"
cat > onterminal.py <<'P'
import fcntl, os, select, signal, sys, termios, time
tamro, action = sys.argv[1], sys.argv[2]
fd, slave = os.openpty()
pid = os.fork()
if pid == 0:
    os.close(fd)
    os.setsid()
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    for n in (0, 1, 2):
        os.dup2(slave, n)
    os.environ["TAMRO_VIDEO"] = "headless"
    os.environ.pop("TAMRO_EVENTS", None)
    os.execv(tamro, ["tamro", "nothere.wav"])
out = b""
deadline = time.time() + 10
while b"Press any key" not in out and time.time() < deadline:
    out += os.read(fd, 4096)
time.sleep(0.3)
waiting = os.waitpid(pid, os.WNOHANG)[0] == 0
sigs = {"int": signal.SIGINT, "term": signal.SIGTERM, "quit": signal.SIGQUIT, "hup": signal.SIGHUP}
if action in sigs:
    os.kill(pid, sigs[action])
else:
    os.write(fd, b"k")
# The slave end stays open here (its settings are read below), so the end
# of the child is found by waiting for it; its last output is read after.
status = None
deadline = time.time() + 10
while time.time() < deadline:
    if select.select([fd], [], [], 0.2)[0]:
        try:
            out += os.read(fd, 4096)
        except OSError:
            pass
        continue
    if status is not None:
        break
    p, st = os.waitpid(pid, os.WNOHANG)
    if p == pid:
        status = st
if status is None:
    os.kill(pid, signal.SIGKILL)
    _, status = os.waitpid(pid, 0)
lflag = termios.tcgetattr(slave)[3]
print("waiting=%d status=%d" % (waiting, os.WEXITSTATUS(status) if os.WIFEXITED(status) else -1))
print("echo=%d icanon=%d" % (bool(lflag & termios.ECHO), bool(lflag & termios.ICANON)))
sys.stdout.write(out.decode(errors="replace").replace("\r", ""))
P
timeout 30 "$py" onterminal.py "$tamro" int > int.txt
check 'grep -qx "waiting=1 status=9" int.txt' "interrupt during the key wait: $(head -1 int.txt)"
check 'grep -qx "can.t open nothere.wav" int.txt' "missing file named"
check 'grep -qx "Tamro 1.0, an editor for sampled speech and audio signals" int.txt' "banner after the interrupt"
check 'grep -qx "echo=1 icanon=1" int.txt' "terminal settings after the interrupt: $(sed -n 2p int.txt)"
for sig in term quit hup; do
  timeout 30 "$py" onterminal.py "$tamro" $sig > $sig.txt
  check 'grep -qx "waiting=1 status=9" $sig.txt' "$sig during the key wait: $(head -1 $sig.txt)"
  check 'grep -qx "echo=1 icanon=1" $sig.txt' "terminal settings after $sig: $(sed -n 2p $sig.txt)"
done
timeout 30 "$py" onterminal.py "$tamro" key > key.txt
check 'grep -qx "waiting=1 status=0" key.txt' "a key ends the wait: $(head -1 key.txt)"
check 'grep -qx "echo=1 icanon=1" key.txt' "terminal settings after the key: $(sed -n 2p key.txt)"
exit $fail
