"""Two zelo on one board that save at the same moment: each has made its own edit,
and the Y to both save questions goes out in one tmux command, so that the two
saves race. The one that comes second must see the other's save (the changed-on-
disk question) instead of writing over it; never may both end with status 0 and one
side's edit silently gone. Rounds with every fsync delayed by strace (20 and 500 ms,
as a disk makes it take) and without. Half the rounds answer the question N (the
first save stays), half Y (the second overwrites, having been asked).

  test_two_zelo.py --zelo PATH --mksample PATH [--rounds N] [--delays 0,20,500]"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import Checks, Pane, press, read  # noqa: E402

QUESTION = "FILES.RA has changed on disk since"
SAVE = "Changed have been made, Save (Y/n) ?"
# The question drops keys read in its first 0.7 s (a held key's repeats).
GUARD = 0.8


def inserted_at(before, area):
    """FILES.RA after Ins on area (1-based) and a save: the area above, blanked (name
    and path lengths and the option bits cleared), or a zero record at area 1 (the
    empty cut buffer stands above it), then the rest moved down."""
    records = [before[i:i + 126] for i in range(0, len(before), 126)]
    above = bytearray(records[area - 2] if area > 1 else bytes(126))
    above[0] = above[31] = above[32] = 0
    records = records[:area - 1] + [bytes(above)] + records[area - 1:]
    return b"".join(records)[:200 * 126].ljust(200 * 126, b"\0")


class Window:
    """One tmux window of the pane's server, 80 x 25 like the pane's own."""

    def __init__(self, pane, index):
        self.pane, self.target = pane, "t:%d" % index

    def screen(self):
        return self.pane.tmux("capture-pane", "-p", "-t", self.target)

    def keys(self, *names):
        for name in names:
            self.pane.tmux("send-keys", "-t", self.target, name)

    def run(self, line):
        self.pane.tmux("send-keys", "-t", self.target, "-l", line)
        self.pane.tmux("send-keys", "-t", self.target, "Enter")

    def wait(self, predicate, timeout, what):
        end = time.time() + timeout
        while True:
            screen = self.screen()
            if predicate(screen):
                return screen
            if time.time() > end:
                raise AssertionError("%s: timed out waiting for %s; it shows:\n%s"
                                     % (self.target, what, screen))
            time.sleep(0.02)

    def wait_text(self, text, timeout):
        return self.wait(lambda s: text in s, timeout, repr(text))


def one_round(pane, windows, zelo, d, files, before, delay, answer, timeout):
    """Returns a failure text, or None."""
    with open(files, "wb") as f:
        f.write(before)
    tracer = ("strace -f -o /dev/null -e trace=fsync -e inject=fsync:delay_exit=%d "
              % (delay * 1000)) if delay else ""
    for w in windows:
        w.run("clear; cd %s && ASAN_OPTIONS=detect_leaks=0 RA=%s %s%s; echo EXIT\"\"=$?"
              % (d, d, tracer, zelo))
    for w in windows:
        w.wait_text(" File Areas ", timeout)
    # A inserts at area 1, B at area 2: two edits that cannot be told apart by chance.
    windows[0].keys("IC")
    windows[1].keys("Down", "IC")
    windows[0].wait_text(" 2    New uploads", timeout)
    windows[1].wait_text(" 2    <empty>", timeout)
    for w in windows:
        w.keys("Escape")
    for w in windows:
        w.wait_text(SAVE, timeout)
    # Both answers in one command: the saves start within a millisecond of each other.
    pane.tmux("send-keys", "-t", windows[0].target, "Y", ";",
              "send-keys", "-t", windows[1].target, "Y")

    def settled(s):
        return "EXIT=" in s or QUESTION in s or "Cannot save FILES.RA" in s

    states = [w.wait(settled, timeout, "the save's end, its question or its box")
              for w in windows]
    asked = [QUESTION in s for s in states]
    ended = ["EXIT=0" in s for s in states]
    edits = [inserted_at(before, 1), inserted_at(before, 2)]
    if any("Cannot save" in s for s in states):
        return "a save failed: %r" % [s for s in states if "Cannot save" in s][0]
    if all(ended):
        got = read(files)
        lost = "A's" if got == edits[1] else "B's" if got == edits[0] else "both"
        return "both ended with status 0 without the question; %s edit is gone" % lost
    if asked.count(True) != 1:
        return "want one question, got %r" % asked
    second = asked.index(True)
    first = 1 - second
    windows[first].wait_text("EXIT=", timeout)
    if read(files) != edits[first]:
        return "the first save's edit is not on disk while the second is asked"
    time.sleep(GUARD)
    windows[second].keys(answer)
    if answer == "n":
        windows[second].wait(lambda s: QUESTION not in s and " File Areas " in s, timeout,
                             "the list back")
        windows[second].keys("Escape")
        windows[second].wait_text(SAVE, timeout)
        windows[second].keys("N")
    screen = windows[second].wait_text("EXIT=", timeout)
    if "EXIT=0" not in screen:
        return "the second ended with %r" % screen
    want = edits[first] if answer == "n" else edits[second]
    if read(files) != want:
        return "after %s the file holds neither the kept nor the overwriting edit" % answer
    leftovers = [n for n in os.listdir(d) if n.startswith(".")]
    if leftovers:
        return "left behind: %r" % leftovers
    return None


def terminals():
    """A tmux server with two windows of a shell each: (pane, windows)."""
    pane = Pane("two-zelo")
    pane.tmux("new-window", "-d", "-t", "t:1", "env", "PS1=$ ", "bash", "--norc", "--noprofile")
    windows = [Window(pane, 0), Window(pane, 1)]
    for w in windows:
        w.run("ulimit -c 0")
    return pane, windows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zelo")
    parser.add_argument("--mksample")
    parser.add_argument("--bindir")
    parser.add_argument("--rounds", type=int, default=50)
    parser.add_argument("--delays", default="0,20,500")
    args = parser.parse_args()
    zelo = os.path.abspath(args.zelo)
    checks = Checks()
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([args.mksample, d], check=True, stdout=subprocess.DEVNULL)
        files = os.path.join(d, "FILES.RA")
        before = read(files)
        pane, windows = terminals()
        try:
            for delay in [int(x) for x in args.delays.split(",")]:
                failures = 0
                start = time.time()
                for n in range(args.rounds):
                    answer = "n" if n % 2 == 0 else "y"
                    try:
                        failure = one_round(pane, windows, zelo, d, files, before, delay,
                                            answer, 30.0)
                    except AssertionError as e:
                        failure = str(e)
                    if failure:
                        failures += 1
                        checks.check(False, "fsync +%d ms, round %d: %s" % (delay, n + 1, failure))
                        # A round that went wrong may leave a zelo running: its terminal
                        # goes (it ends on the hang-up), and what it left with it.
                        pane.close()
                        time.sleep(1)
                        for name in os.listdir(d):
                            if name.startswith("."):
                                os.unlink(os.path.join(d, name))
                        pane, windows = terminals()
                print("fsync +%d ms: %d rounds, %d failed, %.1f s" %
                      (delay, args.rounds, failures, time.time() - start))
        finally:
            pane.close()
    checks.finish()


if __name__ == "__main__":
    main()
