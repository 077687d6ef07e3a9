#!/usr/bin/env python3
"""Bytes a full-screen program writes for the list's moves, in a pty whose other end is
the tests' terminal model (tests/terminals/vt.py): it answers the program's questions
the way the terminal named by --answer does (the cursor position from the model's own
cursor), so a program that asks whether the terminal repeats a glyph gets a true
answer. Measures the first frame, a series of Down (the bar moves, then the page
scrolls) and a resize 100x30 -> 80x25, and in a second session a series of PgDn from
the top, each until the output is quiet; and keeps a digest of the model's cells
after every step, so that two builds can be shown to bring the same cells.

  python3 bench/termbytes.py [--term xterm-256color] [--answer xterm|tmux] [--json FILE]
      [--quit '\\x1b'] [--env K=V] [--cwd DIR] -- COMMAND [ARGS...]
"""

import argparse
import fcntl
import hashlib
import json
import os
import pty
import re
import select
import signal
import struct
import sys
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "terminals"))
import vt  # noqa: E402

DOWN, PGDN = b"\x1b[B", b"\x1b[6~"
DOWN_APPLICATION = b"\x1bOB"  # in cursor-key application mode (DECCKM), as xterm sends it

# What each terminal answers: DA1, DA2, the cursor style (DECRQSS), its version.
ANSWERS = {
    "xterm": {"bce": True, "repeats": "all", "da1": b"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
              "da2": b"\x1b[>41;379;0c", "decrqss": b"\x1bP1$r2 q\x1b\\",
              "version": b"\x1bP>|XTerm(379)\x1b\\"},
    # tmux 3.3a: no back-colour erase in its terminfo, REP only for ASCII glyphs.
    "tmux": {"bce": False, "repeats": "ascii", "da1": b"\x1b[?1;2c", "da2": b"\x1b[>84;0;0c",
             "decrqss": b"\x1bP1$r2 q\x1b\\", "version": b"\x1bP>|tmux 3.3a\x1b\\"},
}
QUERY = re.compile(rb"\x1b\[(\??)([0-9;]*)([nc])|\x1b\[>([0-9;]*)([cq])|\x1bP\$q q\x1b\\\\")


class Terminal:
    def __init__(self, argv, env, cwd, answer, size=(80, 25)):
        self.answer = ANSWERS[answer]
        self.columns, self.rows = size
        self.screen = vt.Screen(self.columns, self.rows, bce=self.answer["bce"],
                                repeats=self.answer["repeats"])
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            if cwd:
                os.chdir(cwd)
            os.execvpe(argv[0], argv, env)
        self._size(size)
        self.tail = b""

    def _size(self, size):
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", size[1], size[0], 0, 0))

    def _feed(self, data):
        # Queries are answered as the model reaches them, so that a cursor position
        # report tells where the cursor is after everything written before it.
        data = self.tail + data
        self.tail = b""
        at = 0
        for m in QUERY.finditer(data):
            self.screen.feed(data[at:m.end()])
            at = m.end()
            reply = self._reply(m)
            if reply:
                os.write(self.fd, reply)
        rest = data[at:]
        # A question cut off at the end waits for the rest of it.
        cut = re.search(rb"\x1b(\[[0-9;?>]*|P[$ q]*)?$", rest)
        if cut:
            self.tail, rest = rest[cut.start():], rest[:cut.start()]
        self.screen.feed(rest)

    def _reply(self, m):
        if m.group(0).startswith(b"\x1bP"):
            return self.answer["decrqss"]
        if m.group(5):
            return self.answer["da2"] if m.group(5) == b"c" else self.answer["version"]
        private, params, final = m.group(1), m.group(2), m.group(3)
        if final == b"c" and not private and params in (b"", b"0"):
            return self.answer["da1"]
        if final == b"n" and params == b"6":
            return b"\x1b[%d;%dR" % (self.screen.y + 1, min(self.screen.x, self.columns - 1) + 1)
        if final == b"n" and params == b"5":
            return b"\x1b[0n"
        return None

    def settle(self, quiet_s=0.08, limit_s=5.0):
        """Reads until nothing came for quiet_s; returns the bytes read."""
        got = b""
        end = time.monotonic() + limit_s
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], quiet_s)
            if not ready:
                break
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                break
            if not data:
                break
            got += data
            self._feed(data)
        return got

    def press(self, key):
        if key == DOWN and self.screen.modes.get(1):
            key = DOWN_APPLICATION
        os.write(self.fd, key)
        return self.settle()

    def resize(self, size):
        self.columns, self.rows = size
        self.screen.resize(*size)
        self._size(size)
        return self.settle(quiet_s=0.3)

    def digest(self):
        """The cells as a sysop sees them: glyph, colours and styles; a blank's
        foreground shows nothing and is left out."""
        h = hashlib.sha1()
        for row in self.screen.cells:
            for c in row:
                fg = None if c.char == " " and not c.reverse else c.fg
                h.update(repr((c.char, fg, c.bg, c.bold, c.reverse)).encode())
        return h.hexdigest()[:12]

    def close(self, quit_keys):
        try:
            os.write(self.fd, quit_keys)
            self.settle(quiet_s=0.3)
        except OSError:
            pass
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                pid, _ = os.waitpid(self.pid, os.WNOHANG)
                if pid:
                    break
                os.kill(self.pid, sig)
                time.sleep(0.2)
            except ChildProcessError:
                break
        try:
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass
        os.close(self.fd)


def measure(argv, env, cwd, answer, quit_keys, downs=100, pgdns=20):
    """Two sessions: the first frame, Down after Down from the top and a resize; then
    PgDn after PgDn from the top."""
    result = {"cells": []}
    t = Terminal(argv, env, cwd, answer)
    try:
        result["first_frame"] = len(t.settle(quiet_s=0.3, limit_s=10))
        result["cells"].append(t.digest())
        result["down"] = []
        for _ in range(downs):
            result["down"].append(len(t.press(DOWN)))
            result["cells"].append(t.digest())
        t.resize((100, 30))
        result["resize"] = len(t.resize((80, 25)))
        result["cells"].append(t.digest())
        result["screen"] = t.screen.lines()
    finally:
        t.close(quit_keys)
    t = Terminal(argv, env, cwd, answer)
    try:
        t.settle(quiet_s=0.3, limit_s=10)
        result["pgdn"] = []
        for _ in range(pgdns):
            result["pgdn"].append(len(t.press(PGDN)))
            result["cells"].append(t.digest())
    finally:
        t.close(quit_keys)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("command", nargs=argparse.REMAINDER)
    parser.add_argument("--term", default="xterm-256color")
    parser.add_argument("--answer", default="xterm", choices=sorted(ANSWERS))
    parser.add_argument("--quit", default="\\x1b")
    parser.add_argument("--env", action="append", default=[])
    parser.add_argument("--cwd")
    parser.add_argument("--json")
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/"),
           "TERM": args.term, "LANG": "C.UTF-8"}
    env.update(e.split("=", 1) for e in args.env)
    quit_keys = args.quit.encode().decode("unicode_escape").encode("latin-1")
    result = measure(command, env, args.cwd, args.answer, quit_keys)
    text = json.dumps(result)
    if args.json:
        with open(args.json, "w") as f:
            f.write(text)
    else:
        print(text)


if __name__ == "__main__":
    main()
