"""Peak memory, the time to work through a flood of input and the Esc delay after it,
through a pty: the editor's area list gets 32 MB of typed keys (x does nothing there),
or a 32 MB bracketed paste, as fast as the pty takes them. Once the editor has read
the flood's last byte (nothing left unread on the pty) an Esc is written, and the time
until the editor has ended (Esc on an unchanged list quits) is the Esc delay.

    python3 bench/flood.py --zelo build/release/zelo --mksample build/release/tools/zelo-mksample
"""

import argparse
import fcntl
import os
import select
import struct
import subprocess
import tempfile
import termios
import time


def vm_hwm(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def unread(slave):
    """Bytes written to the pty that the program has not read yet."""
    return struct.unpack("i", fcntl.ioctl(slave, termios.FIONREAD, b"\0\0\0\0"))[0]


def spawn(zelo, ra):
    """zelo on a new pty, its controlling terminal; the slave side stays open here too,
    to see how much it has not read."""
    master, slave = os.openpty()
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    pid = os.fork()
    if pid == 0:
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.environ.update(RA=ra, TERM="xterm-256color")
        os.chdir(ra)
        os.execv(zelo, [zelo])
    return pid, master, slave


def run(zelo, ra, payload, label):
    pid, fd, slave = spawn(zelo, ra)
    out = b""
    while b"File Areas" not in out:
        if select.select([fd], [], [], 5)[0]:
            out += os.read(fd, 65536)
    # Answered as a terminal does (DA1), or the end would wait for the reply.
    os.write(fd, b"\x1b[?62;1c")
    time.sleep(0.1)
    os.set_blocking(fd, False)
    sent = 0
    bells = 0
    view = memoryview(payload)

    def read_output():
        nonlocal bells
        try:
            bells += os.read(fd, 65536).count(b"\a")
        except (BlockingIOError, OSError):
            pass

    start = time.monotonic()
    while sent < len(payload):
        r, w, _ = select.select([fd], [fd], [], 5)
        if r:
            read_output()
        if w:
            try:
                sent += os.write(fd, view[sent:sent + 65536])
            except BlockingIOError:
                pass
    written_s = time.monotonic() - start
    # The kernel still holds what the program has not read; nothing unread twice in a
    # row, a few milliseconds apart, means it has read the last byte.
    quiet = 0
    while quiet < 2:
        if select.select([fd], [], [], 0.002)[0]:
            read_output()
        quiet = quiet + 1 if unread(slave) == 0 else 0
    read_s = time.monotonic() - start
    peak = vm_hwm(pid)
    esc_at = time.monotonic()
    os.write(fd, b"\x1b")
    ended = None
    while ended is None:
        if select.select([fd], [], [], 0.01)[0]:
            read_output()
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            ended = time.monotonic()
        elif time.monotonic() - esc_at > 30:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            ended = float("nan")
    os.close(fd)
    os.close(slave)
    print("| %s | %.1f | %.1f | %.1f | %d | %.0f | %d |" % (
        label, written_s, read_s, ended - start, peak, (ended - esc_at) * 1000, bells))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zelo", required=True)
    parser.add_argument("--mksample", required=True)
    parser.add_argument("--mb", type=int, default=32)
    args = parser.parse_args()
    size = args.mb * 1024 * 1024
    print("| flood | written in (s) | read in (s) | worked through (s) | peak RSS, VmHWM (kB) "
          "| Esc to exit (ms) | beeps |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for label, payload in [
        ("%d MB of typed x" % args.mb, b"x" * size),
        ("%d MB bracketed paste" % args.mb, b"\x1b[200~" + b"ab c\xc3\xa1\n" * (size // 8) + b"\x1b[201~"),
        ("%d MB paste without its end mark" % args.mb, b"\x1b[200~" + b"ab c\xc3\xa1\n" * (size // 8)),
    ]:
        with tempfile.TemporaryDirectory() as ra:
            subprocess.run([args.mksample, ra], check=True, stdout=subprocess.DEVNULL)
            run(os.path.abspath(args.zelo), ra, payload, label)


if __name__ == "__main__":
    main()
