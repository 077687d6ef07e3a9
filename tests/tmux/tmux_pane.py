"""A private tmux server with one 80 x 25 pane running a plain shell, for the
real-terminal tests. Each test script makes its own server (its own socket), so
scripts can run side by side and never touch the user's tmux.

Scripts end a command line with `echo EXIT""=$?`: the typed line then does not contain
"EXIT=", so waiting for that text waits for the command to end, not for it to be typed."""

import argparse
import os
import re
import subprocess
import sys
import time


class Pane:
    made = 0

    def __init__(self, name, columns=80, rows=25, env=None):
        Pane.made += 1
        self.socket = "zelo-%s-%d-%d" % (name, os.getpid(), Pane.made)
        self.target = "t"
        environment = dict(os.environ)
        environment.pop("TMUX", None)
        if env:
            environment.update(env)
        self.environment = environment
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", self.target,
                  "-x", str(columns), "-y", str(rows),
                  "env", "PS1=$ ", "bash", "--norc", "--noprofile")
        # Cores of the crash tests stay out of the working directory.
        self.run("ulimit -c 0; clear")
        self.wait_for(lambda screen: screen.startswith("$"))

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args),
                              env=self.environment, check=True,
                              stdout=subprocess.PIPE, text=True).stdout

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"],
                       stderr=subprocess.DEVNULL)

    def run(self, command_line):
        """Types a command line into the shell. A line that starts by clearing the screen
        is typed only once the screen is clear, so that nothing an earlier command printed
        (an EXIT= above all) can be taken for what this one prints."""
        if command_line.startswith("clear;"):
            self._type("clear")
            self.wait_for(lambda s: s.strip() == "$", what="a cleared screen")
        self._type(command_line)

    def _type(self, command_line):
        self.tmux("send-keys", "-t", self.target, "-l", command_line)
        self.tmux("send-keys", "-t", self.target, "Enter")

    def keys(self, *names):
        """Sends keys by their tmux names, each as its own key press."""
        for name in names:
            self.tmux("send-keys", "-t", self.target, name)

    def raw(self, data):
        """Sends bytes to the program as if the terminal had sent them."""
        self.tmux("send-keys", "-t", self.target, "-H",
                  *["%02x" % b for b in data])

    def screen(self, colours=False):
        args = ["capture-pane", "-p", "-t", self.target]
        if colours:
            args.append("-e")
        return self.tmux(*args)

    def rows(self):
        lines = self.screen().split("\n")
        return lines

    def row(self, n):
        rows = self.rows()
        return rows[n] if n < len(rows) else ""

    def info(self, fmt):
        return self.tmux("display-message", "-p", "-t", self.target, fmt).strip()

    def child_pid(self):
        """The process the shell is running in the foreground."""
        shell = self.info("#{pane_pid}")
        with open("/proc/%s/task/%s/children" % (shell, shell)) as f:
            children = f.read().split()
        return int(children[0]) if children else None

    def wait_for(self, predicate, timeout=5.0, what="the expected screen"):
        end = time.time() + timeout
        while True:
            screen = self.screen()
            if predicate(screen):
                return screen
            if time.time() > end:
                raise AssertionError("timed out waiting for %s; the pane shows:\n%s"
                                     % (what, screen))
            time.sleep(0.05)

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


def press(pane, *keys):
    # A pause after each key, so that Esc is never taken for the start of a sequence.
    for key in keys:
        pane.keys(key)
        time.sleep(0.08)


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
