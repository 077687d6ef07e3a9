"""Keys that arrive together, as a lagging link, an auto-typer or tmux send-keys hands
them over: every one is taken, in order, through the real binary. Each case sends its
burst in one write, straight to a pty and through tmux: 60 Downs move the bar 60
areas; a 30-letter name typed into the Name field is stored whole; a name typed
right behind 3,970 Downs is stored whole on the area those Downs reach."""

import os
import select
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "terminals"))
from tmux_pane import Checks, Pane, bar_area, parse_args, press, start_zelo  # noqa: E402
from test_pty_output import Tty  # noqa: E402
import vt  # noqa: E402

DOWN = b"\x1b[B"
NAME = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"  # as long as the field
# On the list Enter opens the form, Enter there edits the name, Ctrl-Y clears it.
TYPE_NAME = b"\r\r\x19" + NAME + b"\r"
RECORD = 126


def area_after_downs(downs):
    """Where Down from area 1 leaves the bar: it walks to 200, then the last page's
    bottom line wraps to its top line (area 184)."""
    return 1 + downs if downs <= 199 else 184 + (downs - 183) % 17


CASES = [
    # (what, the burst, the area the bar ends on, whether it types NAME there)
    ("60 Downs", DOWN * 60, 61, False),
    ("a 30-letter name into the Name field", TYPE_NAME, 1, True),
    ("a name behind 3970 Downs", DOWN * 3970 + TYPE_NAME, area_after_downs(3970), True),
]


def name_of(record):
    return record[1:1 + min(record[0], 30)]


def check_saved(checks, where, what, directory, original, area):
    with open(os.path.join(directory, "FILES.RA"), "rb") as f:
        saved = f.read()
    at = (area - 1) * RECORD
    checks.check(name_of(saved[at:at + RECORD]) == NAME,
                 "%s, %s: area %d's name stored whole: %r"
                 % (where, what, area, name_of(saved[at:at + RECORD])))
    padded = original + bytes(200 * RECORD - len(original))
    others = [i + 1 for i in range(200) if i + 1 != area and
              saved[i * RECORD:(i + 1) * RECORD] != padded[i * RECORD:(i + 1) * RECORD]]
    checks.check(not others, "%s, %s: no other area changed: %r" % (where, what, others[:5]))


class PtyScreen:
    """zelo on a pty of its own; what it writes is read into a model of the screen."""

    def __init__(self, zelo, directory, env=None):
        self.tty = Tty(zelo, directory, dict({"LANG": "C.UTF-8"}, **(env or {})))
        self.screen = vt.Screen()

    def pump(self, seconds):
        ready, _, _ = select.select([self.tty.fd], [], [], seconds)
        if ready:
            try:
                data = os.read(self.tty.fd, 65536)
            except OSError:
                data = b""
            if not data:
                raise AssertionError("zelo ended early:\n" + self.screen.dump())
            self.screen.feed(data)

    def wait_for(self, predicate, what, timeout=10.0):
        end = time.time() + timeout
        while not predicate(self):
            if time.time() > end:
                raise AssertionError("timed out waiting for %s; the screen shows:\n%s"
                                     % (what, self.screen.dump()))
            self.pump(0.05)

    def text(self):
        return self.screen.dump()

    def bar(self):
        for row in range(4, 21):
            if self.screen.bg_at(3, row) == 47:
                number = self.screen.text(row)[3:9].strip()
                return int(number) if number.isdigit() else None
        return None

    def write(self, data):
        # One write: the pty takes it whole while zelo reads.
        written = os.write(self.tty.fd, data)
        assert written == len(data), "the pty took %d of %d bytes" % (written, len(data))

    def escape(self):
        os.write(self.tty.fd, b"\x1b")

    def finish(self):
        code = self.tty.finish(timeout=10)
        self.tty.close()
        return code


def on_pty(args, checks, what, burst, area, types_name):
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([args.mksample, d], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(d, "FILES.RA"), "rb") as f:
            original = f.read()
        p = PtyScreen(args.zelo, d)
        try:
            p.wait_for(lambda s: " File Areas " in s.text() and s.bar() == 1, "the list")
            p.write(burst)
            if types_name:
                p.wait_for(lambda s: (" File area %d " % area) in s.text() and
                           NAME.decode() in s.text(), "area %d's form with the name" % area)
                p.escape()
                p.wait_for(lambda s: " File area " not in s.text(), "the form closed")
                checks.check(p.bar() == area, "pty, %s: the bar on area %d, not %r"
                             % (what, area, p.bar()))
                p.escape()
                p.wait_for(lambda s: "Save (Y/n)" in s.text(), "the save question")
                p.write(b"y")
            else:
                p.wait_for(lambda s: s.bar() == area, "the bar on area %d" % area)
                time.sleep(0.2)  # no key still on its way moves it further
                p.pump(0.05)
                checks.check(p.bar() == area, "pty, %s: the bar stays on area %d, not %r"
                             % (what, area, p.bar()))
                p.escape()
            code = p.finish()
            checks.check(code == 0, "pty, %s: exit code %r" % (what, code))
            if types_name:
                check_saved(checks, "pty", what, d, original, area)
        except AssertionError as e:
            checks.check(False, "pty, %s: %s" % (what, e))
            p.tty.close()


def hand_over(pane, burst):
    """The burst into the pane at once: one send-keys where its command line allows,
    else through a tmux buffer pasted as typed bytes (no bracketed-paste marks)."""
    if len(burst) <= 256:
        pane.raw(burst)
        return
    pane.settle_esc()
    subprocess.run(["tmux", "-L", pane.socket, "load-buffer", "-b", "burst", "-"],
                   input=burst, env=pane.environment, check=True)
    pane.tmux("paste-buffer", "-d", "-r", "-b", "burst", "-t", pane.target)


def in_tmux(args, checks, what, burst, area, types_name):
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([args.mksample, d], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(d, "FILES.RA"), "rb") as f:
            original = f.read()
        pane = Pane("typeahead")
        try:
            start_zelo(pane, args.zelo, d)
            pane.wait_for(lambda s: bar_area(s) == 1, colours=True, what="the bar on area 1")
            # tmux's smkx sets both; zelo takes only the cursor keys' part, never the
            # keypad's application mode (in PuTTY it turns Num Lock and / * - into F1-F4).
            flags = pane.info("#{keypad_flag} #{keypad_cursor_flag}")
            checks.check(flags == "0 1", "tmux, %s: keypad numeric, cursor keys in application "
                         "mode (got %s)" % (what, flags))
            hand_over(pane, burst)
            if types_name:
                pane.wait_for(lambda s: (" File area %d " % area) in s and NAME.decode() in s,
                              timeout=20, what="area %d's form with the name" % area)
                press(pane, "Escape")
                screen = pane.wait_for(lambda s: " File area " not in s, colours=True,
                                       what="the form closed")
                checks.check(bar_area(screen) == area, "tmux, %s: the bar on area %d, not %r"
                             % (what, area, bar_area(screen)))
                press(pane, "Escape")
                pane.wait_text("Save (Y/n)")
                press(pane, "y")
            else:
                pane.wait_for(lambda s: bar_area(s) == area, colours=True, timeout=20,
                              what="the bar on area %d" % area)
                time.sleep(0.2)
                screen = pane.screen(colours=True)
                checks.check(bar_area(screen) == area, "tmux, %s: the bar stays on area %d, "
                             "not %r" % (what, area, bar_area(screen)))
                press(pane, "Escape")
            screen = pane.wait_text("EXIT=")
            checks.check("EXIT=0" in screen, "tmux, %s: exit code 0" % what, screen)
            flags = pane.info("#{keypad_flag} #{keypad_cursor_flag}")
            checks.check(flags == "0 0", "tmux, %s: cursor keys given back (got %s)" % (what, flags))
            if types_name:
                check_saved(checks, "tmux", what, d, original, area)
        except AssertionError as e:
            checks.check(False, "tmux, %s: %s" % (what, e))
        finally:
            pane.close()


def main():
    args = parse_args()
    checks = Checks()
    for case in CASES:
        on_pty(args, checks, *case)
        in_tmux(args, checks, *case)
    checks.finish()


if __name__ == "__main__":
    main()
