"""The terminal matrix: zelo in real terminals (xterm with its default resources and
with metaSendsEscape, rxvt-unicode, GNU screen and tmux, the last two inside an
xterm), driven by real key and mouse events (Xvfb + xdotool, through XTEST).

How it works: each case gets a fresh X terminal on a private X server started with
-displayfd (so servers never collide). The terminal runs ttyproxy.py, which runs the
program on a pty of its own and passes every byte through unchanged while keeping a
copy of the program's output; vt.Screen replays that copy, so a case reads back the
cells (characters and colours) the program drew and polls for a screen state
instead of sleeping. The program's files show the rest (FILES.RA, GRIMSTOK.CTL).

Adding a case (in a test_*.py beside this file; ctest runs each such script):

    from terminals import KINDS, Matrix

    def esc_in_form(term, checks):
        term.key("Return")                        # xdotool key names
        term.wait_text(" File area ")
        term.key("Escape")
        term.wait_for(lambda s: " File area " not in s.dump(), what="form closed")
        checks.check(term.running(), "Esc closed the form only", term.dump())

    Matrix(__doc__).case(esc_in_form, KINDS).run()

KEYBOARD_ONLY (["linux"]) adds the Linux console's byte forms: no X terminal, the test
writes what the console sends to a pty of its own (TERM=linux); keys only, no mouse.

A case is a function (term, checks). term.ra is its own sample RA directory (the
program's working directory), term.env the program's environment; term.start()
runs zelo there (case(..., start=False) to start it yourself with other
arguments or environment, e.g. term.start(env={"LANG": "C"})). Options of case():
kinds (a list from KINDS), size (columns, rows), env (added to the terminal's
environment), resources (extra X resources, e.g. ["*metaSendsEscape: true"]).
term.shot(path) writes a PNG of the terminal window (xwd + convert).
term.start(keys_after=True) records what the terminal sends for keys typed once zelo has
ended (term.wait_keys_recorder(), then term.keys_typed_after()): a check that a mode
was given back.

Run one script by hand: python3 tests/terminals/test_keys.py --zelo build/dev/zelo
--mksample build/dev/tools/zelo-mksample [--only CASE] [--kinds xterm,urxvt] [--keep DIR]
"""

import argparse
import fcntl
import os
import pty
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# The run's helpers (test_run: needs_root, private_mounts, for_other_users).
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import vt  # noqa: E402

# The terminals of the matrix. "xterm" has xterm's default resources, and so has the
# xterm GNU screen runs in (zelo asks it for Alt as an ESC prefix through screen);
# tmux runs in an xterm that sends Alt as an ESC prefix (nothing can ask it to
# through tmux).
KINDS = ["xterm", "xterm-meta", "urxvt", "screen", "tmux"]
X_TERMINALS = ["xterm", "xterm-meta", "urxvt"]
# "linux": no terminal at all, the test writes the Linux console's byte forms to a pty
# (TERM=linux); it has keys only, no mouse.
KEYBOARD_ONLY = ["linux"]

UTF8 = "C.UTF-8"


class Checks:
    """Collects failures so that one run reports all of them."""

    def __init__(self):
        self.failures = []
        self.prefix = ""

    def check(self, condition, message, screen=None):
        if not condition:
            message = self.prefix + message
            if screen is not None:
                message += "\n--- screen ---\n" + screen + "\n--------------"
            self.failures.append(message)
            print("FAIL:", message, file=sys.stderr, flush=True)
        return condition


class XServer:
    """A private Xvfb; the display number is the one the server picked."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def close(self):
        self.process.terminate()
        self.process.wait()


def mksample(tool, directory):
    subprocess.run([tool, directory], check=True, stdout=subprocess.DEVNULL)


def area_names(path):
    """Names of the records of a FILES.RA, in file order."""
    with open(path, "rb") as f:
        data = f.read()
    return [data[i + 1:i + 1 + min(data[i], 30)].decode("cp437")
            for i in range(0, len(data) - 125, 126)]


# What the Linux console sends for the keys the cases press (X key names).
LINUX_KEYS = {
    "Return": b"\r", "Escape": b"\x1b", "Tab": b"\t", "BackSpace": b"\x7f",
    "Up": b"\x1b[A", "Down": b"\x1b[B", "Right": b"\x1b[C", "Left": b"\x1b[D",
    "Home": b"\x1b[1~", "Insert": b"\x1b[2~", "Delete": b"\x1b[3~", "End": b"\x1b[4~",
    "Prior": b"\x1b[5~", "Next": b"\x1b[6~",
    "F1": b"\x1b[[A", "F2": b"\x1b[[B", "F3": b"\x1b[[C", "F4": b"\x1b[[D", "F5": b"\x1b[[E",
    "F6": b"\x1b[17~", "F7": b"\x1b[18~", "F8": b"\x1b[19~", "F9": b"\x1b[20~",
    "F10": b"\x1b[21~",
}


def linux_key(name):
    if name in LINUX_KEYS:
        return LINUX_KEYS[name]
    if name.startswith("ctrl+") and len(name) == 6:
        return bytes([ord(name[5].upper()) & 0x1F])
    if name.startswith("alt+") and len(name) == 5:
        return b"\x1b" + name[4].encode()  # the console's Alt is an ESC prefix
    if len(name) == 1:
        return name.encode()
    raise ValueError("no Linux console form for key %r" % name)


class Terminal:
    def __init__(self, kind, xserver, args, workdir, size=(80, 25), env=None, resources=()):
        self.kind, self.xserver, self.args = kind, xserver, args
        self.columns, self.rows = size
        self.workdir = workdir
        self.ra = os.path.join(workdir, "ra")
        os.makedirs(self.ra)
        mksample(args.mksample, self.ra)
        self.log = os.path.join(workdir, "out.log")
        self.name = "zelot%d%d" % (os.getpid(), int(time.time() * 1000) % 100000)
        self.xenv = dict(os.environ, DISPLAY=xserver.display, LANG=UTF8, LC_ALL="",
                         HOME=workdir)
        for k in ("TMUX", "STY", "WINDOW", "ESCDELAY", "NO_COLOR", "COLORTERM"):
            self.xenv.pop(k, None)
        self.xenv.update(env or {})
        self.resources = list(resources)
        self.env = {"RA": self.ra}
        self.process = None
        self.window = None
        self.screen = None
        self._offset = 0
        self.cell = (0, 0)

    # --- starting and ending ---
    def _inner_command(self, env):
        program_env = ["%s=%s" % kv for kv in sorted(dict(self.env, **(env or {})).items())]
        zelo = [self.args.zelo] + list(self._extra)
        # Python in the C locale would set LC_CTYPE=C.UTF-8 for the program (PEP 538).
        return ["env"] + program_env + ["PYTHONCOERCECLOCALE=0", sys.executable,
                                         os.path.join(HERE, "ttyproxy.py"), self.log, "--"] + zelo

    def start(self, env=None, extra=(), keys_after=False):
        """Opens the terminal running zelo; returns once its list (or whatever it shows
        first) has been drawn, i.e. the program wrote something. With keys_after, the
        terminal then records the bytes of the keys typed after zelo ended (until a
        q) for keys_typed_after()."""
        self._extra = extra
        inner = self._inner_command(env)
        if keys_after:
            inner = ["sh", "-c", '"$@"; "%s" "%s" "%s"' % (sys.executable,
                                                          os.path.join(HERE, "keybytes.py"),
                                                          self.log + ".keys"), "sh"] + inner
        self.screen = vt.Screen(self.columns, self.rows)
        self._offset = 0
        if self.kind == "linux":
            self._start_on_pty(inner)
            self.wait_for(lambda s: s.dump().strip() != "", what="the program's first frame",
                          timeout=15)
            return
        # tmux keeps a row for its status line: the xterm gets one more.
        rows = self.rows + (1 if self.kind == "tmux" else 0)
        geometry = "%dx%d+0+0" % (self.columns, rows)
        resources = list(self.resources)
        kind = self.kind
        if kind in ("xterm-meta", "tmux"):
            resources.append("*metaSendsEscape: true")
        if kind == "screen":
            screendir = os.path.join(self.workdir, "screens")
            os.makedirs(screendir, mode=0o700)
            self.xenv["SCREENDIR"] = screendir
            inner = ["screen", "-S", self.name] + inner
        elif kind == "tmux":
            inner = ["tmux", "-L", self.name, "-f", "/dev/null", "new-session",
                     "-s", "t", "-x", str(self.columns), "-y", str(self.rows)] + \
                [" ".join("'%s'" % a for a in inner)]
        if kind == "urxvt":
            command = ["urxvt", "-name", self.name, "-geometry", geometry, "+sb", "-b", "0",
                       "-fn", "fixed"]
        else:
            command = ["xterm", "-name", self.name, "-geometry", geometry, "-b", "0"]
        for r in resources:
            command += ["-xrm", r]
        command += ["-e"] + inner
        self.process = subprocess.Popen(command, env=self.xenv, cwd=self.ra,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = self._find_window()
        self._focus()
        geometry = self._xdo("getwindowgeometry", self.window)
        w, h = [int(v) for v in geometry.split("Geometry:")[1].split()[0].split("x")]
        self.cell = (w / self.columns, h / rows)
        self.wait_for(lambda s: s.dump().strip() != "", what="the program's first frame",
                      timeout=15)

    def _start_on_pty(self, inner):
        """The Linux console's byte forms without a console: the test is the terminal,
        on a pty of its own (TERM=linux); what the program writes is drained."""
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(self.ra)
            env = dict(self.xenv, TERM="linux")
            env.pop("DISPLAY", None)
            os.execvpe(inner[0], inner, env)
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", self.rows, self.columns, 0, 0))
        self.pty_pid, self.pty_fd = pid, fd

        def drain():
            while True:
                try:
                    if not os.read(fd, 65536):
                        return
                except OSError:
                    return
        self._drainer = threading.Thread(target=drain, daemon=True)
        self._drainer.start()

    def _find_window(self):
        end = time.time() + 15
        while time.time() < end:
            # Only a mapped window can take the focus.
            found = self._xdo("search", "--onlyvisible", "--classname", self.name,
                              check=False).split()
            if found:
                return found[0]
            if self.process.poll() is not None:
                raise RuntimeError("%s exited at once" % self.kind)
            time.sleep(0.05)
        raise RuntimeError("no window of %s appeared" % self.kind)

    def _focus(self):
        end = time.time() + 10
        while True:
            result = subprocess.run(["xdotool", "windowfocus", "--sync", self.window],
                                    env=self.xenv, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, text=True)
            if result.returncode == 0:
                return
            if time.time() > end:
                raise RuntimeError("%s: cannot focus the window: %s" % (self.kind, result.stderr))
            time.sleep(0.05)

    def close(self):
        if self.kind == "linux" and getattr(self, "pty_pid", None):
            try:
                os.kill(self.pty_pid, signal.SIGHUP)
            except ProcessLookupError:
                pass
            os.waitpid(self.pty_pid, 0)
            os.close(self.pty_fd)
            self._drainer.join(5)
            self.pty_pid = None
            return
        if self.kind == "screen":
            subprocess.run(["screen", "-S", self.name, "-X", "quit"], env=self.xenv,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.kind == "tmux":
            subprocess.run(["tmux", "-L", self.name, "kill-server"], env=self.xenv,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    # --- input ---
    def _xdo(self, *args, check=True):
        if self.kind in KEYBOARD_ONLY:
            raise RuntimeError("%s has no X window: keys only" % self.kind)
        # xdotool reads its text arguments as UTF-8, whatever the terminal's locale.
        result = subprocess.run(["xdotool"] + [str(a) for a in args],
                                env=dict(self.xenv, LC_ALL=UTF8),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if check and result.returncode != 0:
            raise RuntimeError("xdotool %s: %s" % (" ".join(map(str, args)), result.stderr))
        return result.stdout

    def key(self, *names, delay_ms=60):
        """Presses keys by their X names (Return, Escape, alt+a, F1, Down, ...). The
        pause between keys keeps an Esc from being read as the start of a sequence."""
        for name in names:
            if self.kind == "linux":
                os.write(self.pty_fd, linux_key(name))
            else:
                self._xdo("key", "--clearmodifiers", name)
            time.sleep(delay_ms / 1000)

    def type(self, text):
        if self.kind == "linux":
            for ch in text:
                os.write(self.pty_fd, ch.encode())
                time.sleep(0.02)  # one keystroke at a time, as xdotool's --delay types
            return
        self._xdo("type", "--delay", "20", text)

    def _pixel(self, column, row):
        """The centre of a 1-based screen cell, in window pixels."""
        return (int((column - 0.5) * self.cell[0]), int((row - 0.5) * self.cell[1]))

    def move(self, column, row):
        x, y = self._pixel(column, row)
        self._xdo("mousemove", "--window", self.window, x, y)

    def click(self, column, row, button=1, repeat=1):
        self.move(column, row)
        self._xdo("click", "--repeat", repeat, "--delay", 80, button)

    def wheel(self, down=True, repeat=1):
        self._xdo("click", "--repeat", repeat, "--delay", 30, 5 if down else 4)

    # --- reading back ---
    def refresh(self):
        try:
            with open(self.log, "rb") as f:
                f.seek(self._offset)
                data = f.read()
        except FileNotFoundError:
            return self.screen
        self._offset += len(data)
        self.screen.feed(data)
        return self.screen

    def dump(self):
        return self.refresh().dump()

    def exit_status(self):
        try:
            with open(self.log + ".exit") as f:
                return f.read().strip()
        except FileNotFoundError:
            return None

    def wait_keys_recorder(self, timeout=8.0):
        """Waits until the recorder after the program is reading keys."""
        end = time.time() + timeout
        while not os.path.exists(self.log + ".keys.ready"):
            if time.time() > end:
                raise AssertionError("%s: the key recorder did not start" % self.kind)
            time.sleep(0.03)

    def keys_typed_after(self, timeout=8.0):
        """The bytes the terminal sent for the keys typed after zelo ended."""
        end = time.time() + timeout
        path = self.log + ".keys"
        while not (os.path.exists(path + ".done")):
            if time.time() > end:
                raise AssertionError("%s: no keys recorded after the program" % self.kind)
            time.sleep(0.03)
        with open(path, "rb") as f:
            return f.read()

    def running(self):
        return self.exit_status() is None

    def wait_for(self, predicate, timeout=8.0, what="the expected screen"):
        end = time.time() + timeout
        while True:
            screen = self.refresh()
            if predicate(screen):
                return screen
            if time.time() > end:
                raise AssertionError("%s: timed out waiting for %s; the screen shows:\n%s"
                                     % (self.kind, what, screen.dump()))
            time.sleep(0.03)

    def wait_text(self, text, timeout=8.0):
        return self.wait_for(lambda s: text in s.dump(), timeout, repr(text))

    def wait_exit(self, timeout=8.0):
        end = time.time() + timeout
        while self.running():
            if time.time() > end:
                raise AssertionError("%s: the program did not end; it shows:\n%s"
                                     % (self.kind, self.dump()))
            time.sleep(0.03)
        self.refresh()
        return self.exit_status()

    def shot(self, path):
        """A PNG picture of the terminal window as the X server shows it."""
        xwd = path + ".xwd"
        subprocess.run(["xwd", "-silent", "-id", self.window, "-out", xwd], env=self.xenv,
                       check=True)
        subprocess.run(["convert", xwd, path], check=True)
        os.unlink(xwd)


class Matrix:
    """A list of cases, each run in each terminal it names."""

    def __init__(self, doc=""):
        self.doc = doc
        self.cases = []

    def case(self, function, kinds=tuple(KINDS), size=(80, 25), env=None, resources=(),
             start=True):
        self.cases.append(dict(function=function, kinds=list(kinds), size=size, env=env,
                               resources=resources, start=start))
        return self

    def run(self):
        parser = argparse.ArgumentParser(description=self.doc)
        parser.add_argument("--zelo", required=True)
        parser.add_argument("--mksample", required=True)
        parser.add_argument("--bindir")
        parser.add_argument("--only", help="comma-separated case names")
        parser.add_argument("--kinds", help="comma-separated terminal kinds")
        parser.add_argument("--keep", help="keep each case's files under this folder")
        args = parser.parse_args()
        args.zelo = os.path.abspath(args.zelo)
        args.mksample = os.path.abspath(args.mksample)
        only = set(args.only.split(",")) if args.only else None
        kinds = set(args.kinds.split(",")) if args.kinds else None
        checks = Checks()
        xserver = XServer()
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
        try:
            for case in self.cases:
                name = case["function"].__name__
                if only and name not in only:
                    continue
                for kind in case["kinds"]:
                    if kinds and kind not in kinds:
                        continue
                    self._run_one(case, kind, xserver, args, checks)
        finally:
            xserver.close()
        if checks.failures:
            print("%d check(s) failed" % len(checks.failures), file=sys.stderr)
            sys.exit(1)
        print("all checks passed")

    def _run_one(self, case, kind, xserver, args, checks):
        name = case["function"].__name__
        # Short: GNU screen's sockets live below it, and a socket's path has at most
        # 107 bytes, whatever TMPDIR is.
        workdir = tempfile.mkdtemp(prefix="zelo-%s-" % kind)
        term = Terminal(kind, xserver, args, workdir, case["size"], case["env"],
                        case["resources"])
        checks.prefix = "[%s in %s] " % (name, kind)
        began = time.time()
        try:
            if case["start"]:
                term.start()
            case["function"](term, checks)
        except Exception as e:  # a case that cannot go on is one failure, not the end
            checks.check(False, "%s: %s" % (type(e).__name__, e))
        finally:
            term.close()
            if args.keep:
                target = os.path.join(args.keep, "%s-%s" % (name, kind))
                shutil.rmtree(target, ignore_errors=True)
                shutil.copytree(workdir, target, symlinks=True)
            shutil.rmtree(workdir, ignore_errors=True)
        print("%-28s %-11s %.1f s" % (name, kind, time.time() - began), flush=True)
