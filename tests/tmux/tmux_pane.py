"""A private tmux server with one 80 x 25 pane running a plain shell, for the
real-terminal tests. Each test script makes its own server (its own socket), so
scripts can run side by side and never touch the user's tmux.

Scripts end a command line with `echo EXIT""=$?`: the typed line then does not contain
"EXIT=", so waiting for that text waits for the command to end, not for it to be typed."""

import argparse
import contextlib
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from test_run import (STARTED_AS_ROOT, end_tmux_server, for_other_users,  # noqa: E402,F401
                      needs_root, private_mounts, skip)


class Pane:
    made = 0

    def __init__(self, name, columns=80, rows=25, env=None, command_prefix=()):
        """command_prefix: what the pane's shell runs under, such as the namespace of
        private_mounts(); the shell's files are then reached through in_pane()."""
        Pane.made += 1
        self.socket = "zelo-%s-%d-%d" % (name, os.getpid(), Pane.made)
        self.target = "t"
        environment = dict(os.environ)
        environment.pop("TMUX", None)
        if env:
            environment.update(env)
        self.environment = environment
        # The screen as it was before a lone Esc that press() sent, until it changes.
        self.esc_sent_over = None
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", self.target,
                  "-x", str(columns), "-y", str(rows),
                  *command_prefix, "env", "PS1=$ ", "bash", "--norc", "--noprofile")
        # Cores of the crash tests stay out of the working directory.
        self.run("ulimit -c 0; clear")
        self.wait_for(lambda screen: screen.startswith("$"))

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args),
                              env=self.environment, check=True,
                              stdout=subprocess.PIPE, text=True).stdout

    def close(self):
        end_tmux_server(self.socket, self.environment)

    def run(self, command_line):
        """Types a command line into the shell. A line that starts by clearing the screen
        is typed only once the screen is clear, so that nothing an earlier command printed
        (an EXIT= above all) can be taken for what this one prints."""
        if command_line.startswith("clear;"):
            self._type("clear")
            self.wait_for(lambda s: s.strip() == "$", what="a cleared screen")
        self._type(command_line)

    def _type(self, command_line):
        self.settle_esc()
        self.tmux("send-keys", "-t", self.target, "-l", command_line)
        self.tmux("send-keys", "-t", self.target, "Enter")

    def keys(self, *names):
        """Sends keys by their tmux names, each as its own key press."""
        self.settle_esc()
        for name in names:
            self.tmux("send-keys", "-t", self.target, name)

    def raw(self, data):
        """Sends bytes to the program as if the terminal had sent them."""
        self.settle_esc()
        self.tmux("send-keys", "-t", self.target, "-H",
                  *["%02x" % b for b in data])

    def settle_esc(self):
        """Before anything more is sent after a lone Esc from press(): waits until the
        screen has changed since the Esc, the sign that the program has read it as the
        Esc key. Sent within the program's Esc delay, the next key would make one Alt
        key with it, as it would from a terminal. No wait once the screen has changed."""
        if self.esc_sent_over is None:
            return
        before, self.esc_sent_over = self.esc_sent_over, None
        self.wait_for(lambda s: s != before, colours=True,
                      what="the Esc to show (an Esc that changes nothing cannot be "
                           "told apart from an Alt key; send a key whose effect shows)")

    def screen(self, colours=False, joined=False):
        """The pane's text; joined: a line the terminal wrapped as one (a message that
        quotes a long path, as under a long TMPDIR)."""
        args = ["capture-pane", "-p", "-t", self.target]
        if colours:
            args.append("-e")
        if joined:
            args.append("-J")
        return self.tmux(*args)

    def rows(self):
        lines = self.screen().split("\n")
        return lines

    def row(self, n):
        rows = self.rows()
        return rows[n] if n < len(rows) else ""

    def in_pane(self, path):
        """path as the pane's shell sees it: in its mount namespace, when it has one of its
        own, a file system it mounted is there and not here."""
        return "/proc/%s/root%s" % (self.info("#{pane_pid}"), os.path.abspath(path))

    def info(self, fmt):
        return self.tmux("display-message", "-p", "-t", self.target, fmt).strip()

    def term(self):
        """The TERM that programs in the pane get."""
        return self.tmux("show-options", "-gv", "default-terminal").strip()

    def child_pid(self):
        """The process the shell is running in the foreground."""
        shell = self.info("#{pane_pid}")
        with open("/proc/%s/task/%s/children" % (shell, shell)) as f:
            children = f.read().split()
        return int(children[0]) if children else None

    def wait_for(self, predicate, timeout=5.0, what="the expected screen", colours=False):
        """Polls the pane until predicate(screen) holds and returns that screen; raises
        AssertionError with the pane's text after timeout seconds."""
        end = time.time() + timeout
        while True:
            screen = self.screen(colours)
            if predicate(screen):
                return screen
            if time.time() > end:
                raise AssertionError("timed out waiting for %s; the pane shows:\n%s"
                                     % (what, strip_sgr(screen) if colours else screen))
            time.sleep(0.02)  # each look is a tmux client run: often, but not flat out

    def wait_text(self, text, timeout=5.0):
        return self.wait_for(lambda s: text in s, timeout, repr(text))

    def resize(self, columns, rows):
        self.tmux("resize-window", "-t", self.target, "-x", str(columns), "-y", str(rows))


class Checks:
    """Collects failures so that one run reports all of them."""

    def __init__(self):
        self.failures = []

    def check(self, condition, message, screen=None):
        if not condition:
            if screen is not None:
                message += "\n--- pane ---\n" + screen + "------------"
            self.failures.append(message)
            print("FAIL:", message, file=sys.stderr)
        return condition

    def finish(self):
        if self.failures:
            print("%d check(s) failed" % len(self.failures), file=sys.stderr)
            sys.exit(1)
        print("all checks passed")


def strip_sgr(text):
    return re.sub(r"\x1b\[[0-9;]*m", "", text)


def parse_args():
    """The arguments ctest gives every script; each script uses what it needs."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--zelo")
    parser.add_argument("--mksample")
    parser.add_argument("--bindir")
    return parser.parse_args()


def run_parts(args, checks, parts):
    """Runs each part(args, checks) in turn. A failed wait that ends a part
    (AssertionError) is one failed check, named after the part, and the next part
    still runs."""
    for part in parts:
        try:
            part(args, checks)
        except AssertionError as e:
            checks.check(False, "%s: %s" % (part.__name__, e))


def press(pane, *keys):
    """Sends keys as a user presses them. A lone Esc is never taken for the start of a
    sequence: whatever is sent after it waits until it shows (Pane.settle_esc). Let the
    screen show what the keys before an Esc did first, or that may be taken for the Esc's
    effect."""
    for key in keys:
        if key in ("Escape", "C-["):
            before = pane.screen(colours=True)
            pane.keys(key)
            pane.esc_sent_over = before
        else:
            pane.keys(key)


# The 256-colour indices zelo sends for the PC colours 0-15 where TERM's terminfo
# says 256 colours, as tmux's own TERM (tmux-256color) does.
CUBE_256 = [16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231]


def ansi(pc):
    """The ANSI colour number of a PC colour's low three bits: red and blue swapped."""
    return (pc & 2) | (pc & 1) << 2 | (pc & 4) >> 2


def palette_256(term):
    """Whether zelo sends 256-colour indices under TERM: its terminfo says 256 colours."""
    result = subprocess.run(["tput", "-T", term, "colors"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    return result.returncode == 0 and result.stdout.strip().isdigit() and \
        int(result.stdout) >= 256


def colour_sgr(pc, background, cube):
    """The SGR parameters a capture shows for PC colour pc (0-15): in the 256-colour
    cube where cube is true, else the ANSI colour (30-37, 90-97, 40-47)."""
    if cube:
        return "%d;5;%d" % (48 if background else 38, CUBE_256[pc])
    return str((40 if background else (90 if pc & 8 else 30)) + ansi(pc & 7))


def sgr_codes(sgr):
    """An SGR's parameters as codes, a 256-colour or 24-bit colour as one tuple each
    (38, 5, n) or (48, 2, r, g, b)."""
    values = [int(c) if c else 0 for c in sgr.split(";")] if sgr else [0]
    codes, k = [], 0
    while k < len(values):
        v = values[k]
        if v in (38, 48) and k + 1 < len(values):
            width = 3 if values[k + 1] == 5 else 5
            codes.append(tuple(values[k:k + width]))
            k += width
        else:
            codes.append(v)
            k += 1
    return codes


def background_at(coloured_row, column):
    """The SGR background code (40-47, 100-107; 49 for the default) of the cell at a
    0-based column of a row captured with colours. A 256-colour background that zelo
    sends for a PC colour reads as that colour's ANSI code; any other stays a tuple."""
    background, at = 49, 0
    for sgr, text in re.findall(r"\x1b\[([0-9;]*)m|([^\x1b]+)", coloured_row):
        if text:
            if column < at + len(text):
                return background
            at += len(text)
            continue
        for code in sgr_codes(sgr):
            if code == 0 or code == 49:
                background = 49
            elif isinstance(code, int) and (40 <= code <= 47 or 100 <= code <= 107):
                background = code
            elif isinstance(code, tuple) and code[0] == 48:
                background = code
                if code[1] == 5 and code[2] in CUBE_256[:8]:
                    background = 40 + ansi(CUBE_256.index(code[2]))
    return background


def bar_area(coloured_screen):
    """The area under the list's bar (light grey behind its first column) in a screen
    captured with colours, or None when no page line carries it."""
    for row in coloured_screen.split("\n")[4:21]:
        if background_at(row, 3) == 47:
            number = strip_sgr(row)[3:9].strip()
            return int(number) if number.isdigit() else None
    return None


def read(path):
    with open(path, "rb") as f:
        return f.read()


@contextlib.contextmanager
def sample_board(args, name, **pane_options):
    """A fresh sample RA directory and a pane of its own, both gone afterwards; a failed
    wait goes on to the caller. Yields (directory, FILES.RA path, its bytes, pane)."""
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([args.mksample, d], check=True, stdout=subprocess.DEVNULL)
        files = os.path.join(d, "FILES.RA")
        before = read(files)
        pane = Pane(name, **pane_options)
        try:
            yield d, files, before, pane
        finally:
            pane.close()


@contextlib.contextmanager
def sample_case(args, checks, name, **pane_options):
    """One test case on a sample_board. A failed wait (AssertionError) is one failed
    check, so the other cases still run. Yields (pane, directory)."""
    try:
        with sample_board(args, name, **pane_options) as (directory, _, _, pane):
            yield pane, directory
    except AssertionError as e:
        checks.check(False, str(e))


def start_zelo(pane, zelo, directory):
    """Starts zelo on an RA directory, in that directory; returns the first list screen."""
    pane.run("clear; cd %s && RA=%s %s; echo EXIT\"\"=$?" % (directory, directory, zelo))
    return pane.wait_text(" File Areas ")


def check_restored(pane, checks, what, exit_code, gone, shown=None):
    """After the program ended: its exit code, its screen (gone) replaced by the shell's
    (with shown on it), the terminal's modes given back, and the shell in cooked mode."""
    screen = pane.wait_text("EXIT=")
    checks.check("EXIT=%d" % exit_code in screen, "%s: exit code %d" % (what, exit_code), screen)
    checks.check(gone not in screen and (shown is None or shown in screen),
                 "%s: the shell's screen is back" % what, screen)
    flags = pane.info("#{alternate_on} #{mouse_any_flag} #{mouse_sgr_flag} "
                      "#{mouse_standard_flag} #{cursor_flag}")
    checks.check(flags == "0 0 0 0 1",
                 "%s: alternate screen left, mouse off, cursor shown (got %s)" % (what, flags))
    pane.run("echo COOKED-$((6*7))")
    screen = pane.wait_text("COOKED-42")
    checks.check("COOKED-42" in screen, "%s: the shell reads lines again" % what, screen)
