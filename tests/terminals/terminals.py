"""The terminal matrix: zelo in real terminals (xterm with its default resources and
with metaSendsEscape, rxvt-unicode, PuTTY's pterm, sakura (VTE, as GNOME Terminal),
st, kitty and alacritty, and GNU screen and tmux inside an xterm), driven by real key
and mouse events (Xvfb + xdotool, through XTEST). Each terminal has its default
settings and sets its own TERM; only its size is given (80 x 25 cells unless a case
asks otherwise). kitty and alacritty draw with OpenGL: Mesa's software renderer.

How it works: each case gets a fresh X terminal on a private X server started with
-displayfd (so servers never collide). Each kind of terminal has an X server of its
own and the kinds run side by side (--jobs, half the cores by default); the cases of
one kind run one after another. The terminal runs ttyproxy.py, which runs the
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

Every process a case starts carries ZELO_TEST_CASE=<script>.<case> in its environment
(beside the run's ZELO_TEST_RUN, which it keeps); after the case whatever still
carries it is a failure, and is ended, and so is, at the end, anything of the script's.

KEYBOARD_ONLY (["linux"]) adds the Linux console's byte forms: no X terminal, the test
writes what the console sends to a pty of its own (TERM=linux); keys only, no mouse.

A case is a function (term, checks). term.ra is its own sample RA directory (the
program's working directory), term.env the program's environment, term.program the
binary; term.start() runs zelo there (case(..., start=False) to start it yourself
with other arguments or environment, e.g. term.start(env={"LANG": "C"})). Options of
case():
kinds (a list from KINDS), size (columns, rows), env (added to the terminal's
environment), resources (extra X resources, e.g. ["*metaSendsEscape: true"]).
term.shot(path) writes a PNG of the terminal window (xwd + convert); term.pixels()
takes one as an Image, and term.cell_box(image, column, row) says where a cell is on
it. A value of None in env= removes that variable from the terminal's environment,
in start(env=) from the program's.
term.start(keys_after=True) records what the terminal sends for keys typed once zelo has
ended (term.wait_keys_recorder(), then term.keys_typed_after()): a check that a mode
was given back.

Run one script by hand: python3 tests/terminals/test_keys.py --zelo build/dev/zelo
--mksample build/dev/tools/zelo-mksample [--only CASE] [--kinds xterm,urxvt] [--keep DIR]
[--jobs N]
"""

import argparse
import fcntl
import os
import pty
import shlex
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
from test_run import end_tmux_server  # noqa: E402
import vt  # noqa: E402

# The terminals of the matrix. "xterm" has xterm's default resources, and so has the
# xterm GNU screen runs in (zelo asks it for Alt as an ESC prefix through screen);
# tmux runs in an xterm that sends Alt as an ESC prefix (nothing can ask it to
# through tmux). "sakura" stands for the VTE terminals (GNOME Terminal and others).
KINDS = ["xterm", "xterm-meta", "urxvt", "screen", "tmux", "pterm", "sakura", "st", "kitty",
         "alacritty"]
X_TERMINALS = ["xterm", "xterm-meta", "urxvt", "pterm", "sakura", "st", "kitty", "alacritty"]
# "linux": no terminal at all, the test writes the Linux console's byte forms to a pty
# (TERM=linux); it has keys only, no mouse.
KEYBOARD_ONLY = ["linux"]
# What the terminals' default settings do with the mouse that the others do not:
# PuTTY has no report of pointer motion without a button (mode 1003); sakura opens
# its own menu on the right button, whatever the program asked for; alacritty
# reports each click of the wheel twice.
NO_MOTION = ["pterm"]
MENU_ON_RIGHT_BUTTON = ["sakura"]
WHEEL_REPORTS = {"alacritty": 2}

# Pixels around the cells of a window (left, top, right, bottom): st's border, VTE's
# padding, pterm's border and its scroll bar on the right.
MARGINS = {"st": (2, 2, 2, 2), "sakura": (1, 1, 1, 1), "pterm": (1, 1, 15, 1)}

UTF8 = "C.UTF-8"


class Checks:
    """Collects failures so that one run reports all of them; each case has its own,
    all sharing one list (the cases of different terminals run side by side)."""

    def __init__(self, failures=None, lock=None, prefix=""):
        self.failures = [] if failures is None else failures
        self.lock = lock or threading.Lock()
        self.prefix = prefix

    def for_case(self, prefix):
        return Checks(self.failures, self.lock, prefix)

    def check(self, condition, message, screen=None):
        if not condition:
            message = self.prefix + message
            if screen is not None:
                message += "\n--- screen ---\n" + screen + "\n--------------"
            with self.lock:
                self.failures.append(message)
                print("FAIL:", message, file=sys.stderr, flush=True)
        return condition


class XServer:
    """A private Xvfb; the display number is the one the server picked. GLX is on for
    the terminals that draw with OpenGL (Mesa's software renderer)."""

    def __init__(self, mark):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp", "-noreset", "+extension", "GLX"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=dict(os.environ, ZELO_TEST_CASE=mark))
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.pointer = None  # where Terminal.move last put it, in window pixels

    def close(self):
        self.process.terminate()
        self.process.wait()


def marked_processes(mark):
    """(pid, name) of the processes whose environment has ZELO_TEST_CASE=mark, or a
    mark that starts with mark and a dot (a case's of this script)."""
    found = []
    whole = b"ZELO_TEST_CASE=" + mark.encode()
    prefix = whole + b"."
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                variables = f.read().split(b"\0")
            with open("/proc/%s/comm" % entry) as f:
                name = f.read().strip()
            with open("/proc/%s/stat" % entry) as f:
                zombie = f.read().rsplit(")", 1)[1].split()[0] == "Z"
        except OSError:
            continue
        if not zombie and any(v == whole or v.startswith(prefix) for v in variables):
            found.append((int(entry), name))
    return found


def end_marked(mark, grace=5.0):
    """Waits up to grace seconds for the marked processes to end by themselves, then
    ends the rest (SIGTERM, then SIGKILL); returns the names of those it had to end."""
    end = time.time() + grace
    while marked_processes(mark) and time.time() < end:
        time.sleep(0.05)
    left = marked_processes(mark)
    for signal_number in (signal.SIGTERM, signal.SIGKILL):
        for pid, _ in marked_processes(mark):
            try:
                os.kill(pid, signal_number)
            except ProcessLookupError:
                pass
        stop = time.time() + 2
        while marked_processes(mark) and time.time() < stop:
            time.sleep(0.05)
    return sorted(name for _, name in left)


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
    "KP_Divide": b"/", "KP_Multiply": b"*", "KP_Subtract": b"-", "KP_Add": b"+",
    "Num_Lock": b"",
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
    def __init__(self, kind, xserver, args, workdir, size=(80, 25), env=None, resources=(),
                 mark="manual"):
        self.kind, self.xserver, self.args = kind, xserver, args
        self.columns, self.rows = size
        self.workdir = workdir
        self.ra = os.path.join(workdir, "ra")
        os.makedirs(self.ra)
        mksample(args.mksample, self.ra)
        self.log = os.path.join(workdir, "out.log")
        self.name = "zelot%d%d" % (os.getpid(), int(time.time() * 1000) % 100000)
        runtime = os.path.join(workdir, "run")
        os.makedirs(runtime, mode=0o700)
        # The terminals' own files (sakura's and kitty's settings, alacritty's log, tmux's
        # socket) stay in the case's folder.
        self.xenv = dict(os.environ, DISPLAY=xserver.display if xserver else "", LANG=UTF8,
                         LC_ALL="", HOME=workdir, TMPDIR=workdir, XDG_RUNTIME_DIR=runtime,
                         LIBGL_ALWAYS_SOFTWARE="1", NO_AT_BRIDGE="1", ZELO_TEST_CASE=mark)
        for k in ("TMUX", "STY", "WINDOW", "ESCDELAY", "NO_COLOR", "COLORTERM", "VTE_VERSION",
                  "KITTY_WINDOW_ID", "ALACRITTY_WINDOW_ID", "WAYLAND_DISPLAY",
                  "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME", "XDG_DATA_HOME"):
            self.xenv.pop(k, None)
        for k, v in (env or {}).items():
            if v is None:
                self.xenv.pop(k, None)
            else:
                self.xenv[k] = v
        self.resources = list(resources)
        self.env = {"RA": self.ra}
        self.program = args.zelo  # a case may run it through a wrapper of its own
        self.mark = mark
        self.process = None
        self.window = None
        self.screen = None
        self._offset = 0
        self.cell = (0, 0)
        self.origin = (0, 0)

    # --- starting and ending ---
    def _inner_command(self, env):
        wanted = dict(self.env, **(env or {}))
        program_env = ["-u" + k for k, v in sorted(wanted.items()) if v is None] + \
            ["%s=%s" % (k, v) for k, v in sorted(wanted.items()) if v is not None]
        zelo = [self.program] + list(self._extra)
        # Python in the C locale would set LC_CTYPE=C.UTF-8 for the program (PEP 538).
        return ["env"] + program_env + ["PYTHONCOERCECLOCALE=0", sys.executable,
                                         os.path.join(HERE, "ttyproxy.py"), self.log, "--"] + zelo

    def start(self, env=None, extra=(), keys_after=False):
        """Opens the terminal running zelo; returns once its list (or whatever it shows
        first) has been drawn, i.e. the program wrote something. With keys_after, the
        terminal then records the bytes of the keys typed after zelo ended (until a
        q) for keys_typed_after(). A case may start it again once zelo has ended: the
        new terminal gets logs of its own."""
        if self.process is not None:
            self.close()
            self._starts = getattr(self, "_starts", 1) + 1
            self.log = os.path.join(self.workdir, "out-%d.log" % self._starts)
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
        command = self._x_terminal(self.columns, rows, inner, resources)
        self.terminal_log = os.path.join(self.workdir, "terminal.log")
        with open(self.terminal_log, "wb") as log:
            self.process = subprocess.Popen(command, env=self.xenv, cwd=self.ra,
                                            stdout=log, stderr=subprocess.STDOUT)
        self.window = self._find_window()
        self._focus()
        geometry = self._xdo("getwindowgeometry", self.window)
        w, h = [int(v) for v in geometry.split("Geometry:")[1].split()[0].split("x")]
        self.window_size = (w, h)
        left, top, right, bottom = MARGINS.get(self.kind, (0, 0, 0, 0))
        self.origin = (left, top)
        self.cell = ((w - left - right) / self.columns, (h - top - bottom) / rows)
        self.wait_for(lambda s: s.dump().strip() != "", what="the program's first frame",
                      timeout=15)

    def _x_terminal(self, columns, rows, inner, resources):
        """The command that opens this kind of terminal at columns x rows at the top left,
        named self.name for the window search, running inner."""
        size = "%dx%d" % (columns, rows)
        kind = "xterm" if self.kind in ("xterm-meta", "screen", "tmux") else self.kind
        if kind == "xterm":
            command = ["xterm", "-name", self.name, "-geometry", size + "+0+0", "-b", "0"]
            for r in resources:
                command += ["-xrm", r]
            return command + ["-e"] + inner
        if resources:
            raise ValueError("X resources are for xterm only, not %s" % self.kind)
        if kind == "urxvt":
            return ["urxvt", "-name", self.name, "-geometry", size + "+0+0", "+sb", "-b", "0",
                    "-fn", "fixed", "-e"] + inner
        if kind == "pterm":
            return ["pterm", "-name", self.name, "-geometry", size + "+0+0", "-e"] + inner
        if kind == "sakura":
            # -x takes the command as one string, split as a shell would.
            return ["sakura", "--name=" + self.name, "--columns", str(columns), "--rows",
                    str(rows), "-x", shlex.join(inner)]
        if kind == "st":
            return ["st", "-n", self.name, "-g", size + "+0+0", "-e"] + inner
        if kind == "kitty":
            return ["kitty", "--name", self.name, "-o", "initial_window_width=%dc" % columns,
                    "-o", "initial_window_height=%dc" % rows, "-o", "remember_window_size=no",
                    "--"] + inner
        if kind == "alacritty":
            return ["alacritty", "--class", "%s,%s" % (self.name, self.name),
                    "-o", "window.dimensions.columns=%d" % columns,
                    "-o", "window.dimensions.lines=%d" % rows, "-e"] + inner
        raise ValueError("no such terminal kind: %s" % self.kind)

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
            # (pterm keeps its own class name; GTK gives its windows the process id.)
            found = self._xdo("search", "--onlyvisible", "--classname", self.name,
                              check=False).split() or \
                self._xdo("search", "--onlyvisible", "--pid", self.process.pid,
                          check=False).split()
            if found:
                return found[0]
            if self.process.poll() is not None:
                raise RuntimeError("%s exited at once (status %s); it said:\n%s"
                                   % (self.kind, self.process.returncode, self._said()))
            time.sleep(0.05)
        raise RuntimeError("no window of %s appeared in 15 s; it said:\n%s"
                           % (self.kind, self._said()))

    def _said(self):
        try:
            with open(self.terminal_log, "rb") as f:
                return f.read()[-2000:].decode("utf-8", "replace") or "(nothing)"
        except OSError:
            return "(nothing)"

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
            end_tmux_server(self.name, self.xenv)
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

    def burst(self, *names):
        """Presses the keys at once, as fast as the terminal takes them: one xdotool call
        without a pause (on the Linux console's pty, one write)."""
        if self.kind == "linux":
            os.write(self.pty_fd, b"".join(linux_key(n) for n in names))
        else:
            self._xdo("key", "--clearmodifiers", "--delay", "0", *names)

    def type(self, text, delay_ms=20):
        if self.kind == "linux":
            for ch in text:
                os.write(self.pty_fd, ch.encode())
                time.sleep(delay_ms / 1000)  # one keystroke at a time, as xdotool types
            return
        self._xdo("type", "--delay", str(delay_ms), text)

    def sent(self):
        """Every byte the terminal has sent the program so far."""
        try:
            with open(self.log + ".in", "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def until_sent(self, act, what, tries=3):
        """Does act() until the terminal sends something for it. For keys xdotool must
        first add to the keyboard map (letters beyond ASCII): it takes them out again
        at once, and a terminal that reads the map after that gets no letter."""
        for _ in range(tries):
            before = len(self.sent())
            act()
            end = time.time() + 2
            while time.time() < end:
                if len(self.sent()) > before:
                    return
                time.sleep(0.02)
        raise AssertionError("%s: nothing sent for %s" % (self.kind, what))

    def wait_sent(self, before, what, timeout=8.0):
        """Waits until the terminal has sent more than `before` bytes in all."""
        end = time.time() + timeout
        while len(self.sent()) <= before:
            if time.time() > end:
                raise AssertionError("%s: nothing sent for %s" % (self.kind, what))
            time.sleep(0.02)

    def _pixel(self, column, row):
        """The centre of a 1-based screen cell, in window pixels."""
        return (int(self.origin[0] + (column - 0.5) * self.cell[0]),
                int(self.origin[1] + (row - 0.5) * self.cell[1]))

    def move(self, column, row):
        """Moves the pointer to a cell; returns False when it was there already (the
        X server keeps it where the case before left it), so nothing is reported."""
        x, y = self._pixel(column, row)
        self._xdo("mousemove", "--window", self.window, x, y)
        if self.xserver.pointer == (x, y):
            return False
        self.xserver.pointer = (x, y)
        return True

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

    def pixels(self, name="shot"):
        """A picture of the window as it is now, kept as NAME.png in the case's folder."""
        path = os.path.join(self.workdir, name + ".png")
        self.shot(path)
        return Image(path)

    def cell_box(self, image, column, row, columns=1):
        """The pixels (left, top, right, bottom; right and bottom excluded) of the cells
        from (column, row) on, both 1-based, on a picture of the window. xwd takes the
        window's X border too."""
        border = (image.width - self.window_size[0]) // 2
        left = border + self.origin[0] + (column - 1) * self.cell[0]
        top = border + self.origin[1] + (row - 1) * self.cell[1]
        return (int(round(left)), int(round(top)), int(round(left + columns * self.cell[0])),
                int(round(top + self.cell[1])))


class Image:
    """The pixels of a picture (read through convert as 8-bit RGB): pixel(x, y) is an
    (r, g, b) tuple."""

    def __init__(self, path):
        size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                              stdout=subprocess.PIPE, text=True).stdout.split()
        self.width, self.height = int(size[0]), int(size[1])
        self.data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                                   stdout=subprocess.PIPE).stdout
        if len(self.data) != self.width * self.height * 3:
            raise RuntimeError("%s: %d bytes of pixels for %d x %d"
                               % (path, len(self.data), self.width, self.height))

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def block(self, box):
        """The pixels of the box (as colours() takes it), row after row, as bytes."""
        left, top, right, bottom = box
        return b"".join(self.data[(y * self.width + left) * 3:(y * self.width + right) * 3]
                        for y in range(top, bottom))

    def colours(self, box):
        """How many pixels of each colour the box (left, top, right, bottom; right and
        bottom excluded) holds."""
        left, top, right, bottom = box
        counts = {}
        for y in range(top, bottom):
            row = self.data[(y * self.width + left) * 3:(y * self.width + right) * 3]
            for i in range(0, len(row), 3):
                colour = tuple(row[i:i + 3])
                counts[colour] = counts.get(colour, 0) + 1
        return counts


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
        parser.add_argument("--jobs", type=int, default=max(1, len(os.sched_getaffinity(0)) // 2),
                            help="terminal kinds run side by side (default: half the cores "
                            "this may use)")
        args = parser.parse_args()
        args.zelo = os.path.abspath(args.zelo)
        args.mksample = os.path.abspath(args.mksample)
        only = set(args.only.split(",")) if args.only else None
        kinds = set(args.kinds.split(",")) if args.kinds else None
        # Each kind's cases in the order given, one kind after another per worker.
        runs = {}
        for case in self.cases:
            if only and case["function"].__name__ not in only:
                continue
            for kind in case["kinds"]:
                if not kinds or kind in kinds:
                    runs.setdefault(kind, []).append(case)
        self.mark = "%d-%d" % (os.getpid(), int(time.time()))
        self._count = 0
        self._count_lock = threading.Lock()
        checks = Checks()
        began = time.time()
        pending = list(runs.items())
        pending_lock = threading.Lock()

        stopping = threading.Event()

        def worker():
            xserver = None
            try:
                while not stopping.is_set():
                    with pending_lock:
                        if not pending:
                            return
                        kind, cases = pending.pop(0)
                    if xserver is None and kind not in KEYBOARD_ONLY:
                        xserver = XServer(self.mark)
                    for case in cases:
                        if stopping.is_set():
                            break
                        self._run_one(case, kind, xserver, args, checks)
            except Exception as e:  # no X server: every case left is one failure
                checks.check(False, "%s: %s" % (type(e).__name__, e))
            finally:
                if xserver:
                    xserver.close()

        signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
        workers = [threading.Thread(target=worker, daemon=True)
                   for _ in range(max(1, min(args.jobs, len(runs))))]
        try:
            for w in workers:
                w.start()
            for w in workers:
                while w.is_alive():
                    w.join(0.5)
        finally:
            # Also after a timeout or an interrupt: no terminal, zelo or X server stays.
            # The workers start no case more; the ones under way fail once their
            # processes are gone, and clean up their folders.
            stopping.set()
            end = time.time() + 20
            while any(w.is_alive() for w in workers) and time.time() < end:
                end_marked(self.mark, grace=0)
                for w in workers:
                    w.join(0.2)
            end_marked(self.mark, grace=0)
        print("%d terminal kinds, %d at a time: %.1f s" % (len(runs), len(workers),
                                                          time.time() - began))
        if checks.failures:
            print("%d check(s) failed" % len(checks.failures), file=sys.stderr)
            sys.exit(1)
        print("all checks passed")

    def _run_one(self, case, kind, xserver, args, shared_checks):
        name = case["function"].__name__
        with self._count_lock:
            self._count += 1
            mark = "%s.%d" % (self.mark, self._count)
        checks = shared_checks.for_case("[%s in %s] " % (name, kind))
        # Short: GNU screen's sockets live below it, and a socket's path has at most
        # 107 bytes, whatever TMPDIR is.
        workdir = tempfile.mkdtemp(prefix="zelo-%s-" % kind)
        began = time.time()
        term = None
        try:
            term = Terminal(kind, xserver, args, workdir, case["size"], case["env"],
                            case["resources"], mark=mark)
            if case["start"]:
                term.start()
            case["function"](term, checks)
        except Exception as e:  # a case that cannot go on is one failure, not the end
            checks.check(False, "%s: %s" % (type(e).__name__, e))
        finally:
            if term:
                term.close()
            left = end_marked(mark, grace=10)
            checks.check(not left, "still running after the terminal closed: %s"
                         % ", ".join(left))
            if args.keep:
                target = os.path.join(args.keep, "%s-%s" % (name, kind))
                shutil.rmtree(target, ignore_errors=True)
                shutil.copytree(workdir, target, symlinks=True, ignore_dangling_symlinks=True,
                                ignore=shutil.ignore_patterns("run", "tmux-*", "screens"))
            shutil.rmtree(workdir, ignore_errors=True)
        print("%-28s %-11s %.1f s" % (name, kind, time.time() - began), flush=True)
