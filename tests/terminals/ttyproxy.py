"""Runs a program on a pty of its own inside the terminal under test and passes every
byte through unchanged in both directions, keeping a copy of what the program wrote
(for the test's model of the screen) and its exit status.

    python3 ttyproxy.py LOG -- PROGRAM ARGS...

LOG gets the program's output as it is written, LOG.in what the terminal sent to
it; LOG.exit gets "EXIT=n" (or
"SIGNAL=n") once the program has ended. The pty gets the terminal's size, and keeps
it on SIGWINCH. The terminal is put in raw mode while the program runs, so that the
program's own termios settings on its pty decide everything, as on the terminal."""

import fcntl
import os
import pty
import select
import signal
import sys
import termios
import tty


def copy_size(src, dst):
    try:
        size = fcntl.ioctl(src, termios.TIOCGWINSZ, b"\0" * 8)
        fcntl.ioctl(dst, termios.TIOCSWINSZ, size)
    except OSError:
        pass


def main():
    log_path = sys.argv[1]
    command = sys.argv[3:] if sys.argv[2] == "--" else sys.argv[2:]
    pid, master = pty.fork()
    if pid == 0:
        os.environ.pop("PYTHONCOERCECLOCALE", None)  # set for this proxy only
        os.execvp(command[0], command)
    stdin = sys.stdin.fileno()
    copy_size(stdin, master)
    signal.signal(signal.SIGWINCH, lambda *_: copy_size(stdin, master))
    saved = termios.tcgetattr(stdin)
    tty.setraw(stdin)
    log = open(log_path, "ab", buffering=0)
    typed = open(log_path + ".in", "ab", buffering=0)
    status = None
    try:
        while True:
            try:
                ready, _, _ = select.select([stdin, master], [], [])
            except InterruptedError:
                continue
            if master in ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    data = b""
                if not data:
                    break
                log.write(data)
                os.write(sys.stdout.fileno(), data)
            if stdin in ready:
                data = os.read(stdin, 65536)
                if not data:
                    break
                typed.write(data)
                os.write(master, data)
    finally:
        termios.tcsetattr(stdin, termios.TCSAFLUSH, saved)
        _, status = os.waitpid(pid, 0)
        with open(log_path + ".exit", "w") as f:
            if os.WIFSIGNALED(status):
                f.write("SIGNAL=%d\n" % os.WTERMSIG(status))
            else:
                f.write("EXIT=%d\n" % os.WEXITSTATUS(status))
    sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 1)


if __name__ == "__main__":
    main()
