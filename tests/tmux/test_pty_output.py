"""The bytes zelo sends, read straight from a pseudo-terminal that answers like a
real one: the cursor shape asked at start (DECRQSS, then DA1) and put back at exit
as reported, reset only when zelo changed it itself where nothing was reported;
and the character set by locale: no UTF-8 and no C1 byte outside a UTF-8 locale,
frames in the DEC line-drawing set, Latin-1 letters as Latin-1, ZELO_UTF8=1 for
UTF-8 whatever the locale says, or where the terminal shows that it decodes UTF-8
(the probe at start); GNU screen known by its answer where STY does not say so."""

import atexit
import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import Checks, parse_args  # noqa: E402

ASK = b"\x1bP$q q\x1b\\\x1b[c"
# Where the locale is not UTF-8: é as UTF-8 on row 2, then a cursor position report.
PROBE = b"\x1b[2H\xc3\xa9\x1b[6n"
# Which terminal it is (DA2), asked where the environment does not say GNU screen.
ASK_TYPE = b"\x1b[>c"
SCREEN_MOUSE_OFF = b"\x1b[?1006l\x1b[?1003l\x1b[?1000l"
PASSED_MOUSE_ON = b"\x1bP\x1b[?1036;1039s\x1b[?1036;1039h\x1b[?1000h\x1b[?1003h\x1b[?1006h\x1b\\"
SCREEN_OFF = b"\x1b[?2004l\x1b[0m\x1b(B\x1b[?25h\x1b[?1049l"
PASSED_MOUSE_OFF = b"\x1bP\x1b[?1006l\x1b[?1003l\x1b[?1000l\x1b[?1036;1039r\x1b\\"
# The cursor keys back in normal mode: screen's and xterm's smkx set application mode.
CURSOR_KEYS_OFF = b"\x1b[?1l"
SHAPE = re.compile(rb"\x1b\[([0-9]) q")


class Tty:
    """zelo on the child side of a pty, 80 x 25."""

    def __init__(self, zelo, directory, env):
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm",
                       "RA": directory}
        # The run's mark, by which a zelo left running is found.
        if "ZELO_TEST_RUN" in os.environ:
            environment["ZELO_TEST_RUN"] = os.environ["ZELO_TEST_RUN"]
        environment.update(env)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(directory)
            os.execve(zelo, [zelo], environment)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.out = b""

    def read_until(self, predicate, timeout=5.0):
        end = time.time() + timeout
        while not predicate(self.out):
            left = end - time.time()
            if left <= 0:
                raise AssertionError("timed out; got %r" % self.out[-300:])
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    data = b""
                if not data:
                    raise AssertionError("zelo ended early; got %r" % self.out[-300:])
                self.out += data
        return self.out

    def send(self, data):
        os.write(self.fd, data)
        time.sleep(0.1)  # an Esc must not be taken for the start of a sequence

    def finish(self, timeout=5.0):
        """Reads to the end; returns the exit status."""
        end = time.time() + timeout
        while time.time() < end:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    data = b""
                if not data:
                    break
                self.out += data
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                # What it wrote just before it ended may still be in the pty.
                self._drain()
                self.pid = 0
                return os.waitstatus_to_exitcode(status)
        _, status = os.waitpid(self.pid, 0)
        self.pid = 0
        return os.waitstatus_to_exitcode(status)

    def _drain(self):
        while select.select([self.fd], [], [], 0.05)[0]:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return
            if not data:
                return
            self.out += data

    def close(self):
        if self.pid:
            os.kill(self.pid, 9)
            os.waitpid(self.pid, 0)
        os.close(self.fd)


def sample(mksample, latin_name=False):
    """A sample RA directory, removed when the script ends if not before."""
    d = tempfile.mkdtemp()
    atexit.register(shutil.rmtree, d, ignore_errors=True)
    subprocess.run([mksample, d], check=True, stdout=subprocess.DEVNULL)
    if latin_name:
        path = os.path.join(d, "FILES.RA")
        with open(path, "r+b") as f:
            name = "Nouveautés".encode("cp437")
            f.write(bytes([len(name)]) + name)
    return d


def leave_part(out):
    """What zelo sent from the last frame on: the cursor shape, then the modes off."""
    found = re.search(rb"(\x1b\[[0-9] q)?\x1b\[\?1006l(?:(?!\x1b\[\?1006l).)*$", out, re.S)
    return found.group(0) if found else b""


def cursor_shape(args, checks):
    cases = [
        # (what the terminal answers, whether a change brings the save question and
        # its cursor, the shape put back or None)
        ("xterm reports a steady bar", b"\x1bP1$r6 q\x1b\\\x1b[?64;1c", True, b"6"),
        ("an old xterm's valid flag 0", b"\x1bP0$r2 q\x1b\\\x1b[?1;2c", False, b"2"),
        ("no shape reported, zelo set none", b"\x1b[?1;2c", False, None),
        ("no shape reported, zelo showed its cursor", b"\x1bP0$r\x1b\\\x1b[?62c", True,
         b"0"),
        ("no answer at all", b"", False, None),
    ]
    for what, answer, change, shape in cases:
        d = sample(args.mksample)
        tty = Tty(args.zelo, d, {"LANG": "C.UTF-8"})
        try:
            out = tty.read_until(lambda o: ASK in o and b" File Areas " in o)
            checks.check(out.find(ASK) < out.find(b" File Areas "),
                         "%s: asked before the first frame" % what)
            if answer:
                tty.send(answer)
            if change:
                tty.send(b"\x1b[2~")  # Ins: a change, so Esc brings the save question
                tty.send(b"\x1b")
                tty.read_until(lambda o: b"Save (Y/n)" in o)
                tty.send(b"n")
            else:
                tty.send(b"\x1b")
            started = time.time()
            code = tty.finish()
            took = time.time() - started
            checks.check(code == 0, "%s: exit code %r" % (what, code))
            checks.check(took < 2.0, "%s: ends at once (%.2f s)" % (what, took))
            leave = leave_part(tty.out)
            restored = SHAPE.findall(leave)
            if shape is None:
                checks.check(not SHAPE.search(tty.out),
                             "%s: no cursor shape sent at all: %r" % (what, leave))
            else:
                checks.check(restored == [shape],
                             "%s: shape %r put back: %r" % (what, shape, leave))
            checks.check(leave.endswith(b"\x1b[?25h\x1b[?1049l"),
                         "%s: the alternate screen left last: %r" % (what, leave))
        except AssertionError as e:
            checks.check(False, "%s: %s" % (what, e))
        finally:
            tty.close()
            shutil.rmtree(d, ignore_errors=True)


def charset(args, checks):
    cases = [
        ("LANG=C", {"LANG": "C"}, "ascii"),
        ("Latin-1 locale", {"LANG": "de_DE.ISO-8859-1"}, "latin1"),
        ("LC_ALL=POSIX over a UTF-8 LANG", {"LANG": "de_DE.UTF-8", "LC_ALL": "POSIX"}, "ascii"),
        ("ZELO_UTF8=1 with LANG=C", {"LANG": "C", "ZELO_UTF8": "1"}, "utf8"),
    ]
    for what, env, kind in cases:
        d = sample(args.mksample, latin_name=True)
        tty = Tty(args.zelo, d, env)
        try:
            out = tty.read_until(lambda o: b" File Areas " in o)
            tty.send(b"\x1b[?1;2c")
            tty.send(b"\x1b")
            tty.finish()
            out = tty.out
            if kind == "utf8":
                checks.check("═".encode() in out and "Nouveautés".encode() in out,
                             "%s: UTF-8 glyphs" % what)
                checks.check(PROBE not in out, "%s: no probe where UTF-8 is known" % what)
                continue
            # The probe's é is the one UTF-8 character, before the first frame.
            checks.check(out.count(PROBE) == 1 and out.find(PROBE) < out.find(ASK) and
                         out.find(PROBE) < out.find(b"\x1b[2J"),
                         "%s: the probe once, before DA1 and the first frame" % what)
            out = out.replace(PROBE, b"", 1)
            high = [b for b in out if b >= 0x80]
            checks.check(not any(0x80 <= b < 0xA0 for b in out), "%s: no C1 byte" % what)
            checks.check(b"\x1b(0" in out and b"\x1b(B" in out,
                         "%s: G0 switched to line drawing and back" % what)
            # The list window's top-left corner and its double line: DEC l then q's.
            checks.check(re.search(rb"\x1b\[4Haa(\x1b\[[0-9;]*m)?lq{24}", out) is not None,
                         "%s: the list frame in the line-drawing set" % what)
            if kind == "ascii":
                checks.check(not high, "%s: only ASCII bytes (%d high)" % (what, len(high)))
                checks.check(b"Nouveautes" in out, "%s: é as e" % what)
            else:
                checks.check(b"Nouveaut\xe9s" in out and all(b >= 0xA0 for b in high),
                             "%s: é as Latin-1, nothing else high" % what)
        except AssertionError as e:
            checks.check(False, "%s: %s" % (what, e))
        finally:
            tty.close()
            shutil.rmtree(d, ignore_errors=True)


def type_into_first_name(tty, text):
    """Types text as the first area's name and saves."""
    tty.send(b"\r")
    tty.read_until(lambda o: b" File area 1" in o)
    tty.send(b"\r")
    tty.send(b"\x19" + text + b"\r")  # Ctrl-Y empties the field first
    tty.send(b"\x1b")
    tty.send(b"\x1b")
    tty.read_until(lambda o: b"Save (Y/n)" in o)
    tty.send(b"y")


def utf8_probe(args, checks):
    """A terminal that answers the probe one column on decodes UTF-8: the screen is
    drawn again in UTF-8 and typed letters are read as UTF-8, whatever the locale
    says; two columns on (an 8-bit terminal), nothing changes."""
    for what, answer, utf8 in [
            ("a UTF-8 terminal", b"\x1b[2;2R\x1b[>41;379;0c\x1b[?64;1c", True),
            ("an 8-bit terminal", b"\x1b[2;3R\x1b[>41;379;0c\x1b[?64;1c", False)]:
        d = sample(args.mksample)
        tty = Tty(args.zelo, d, {"LANG": "de_DE.ISO-8859-1"})
        try:
            tty.read_until(lambda o: b" File Areas " in o)
            first = len(tty.out)
            tty.send(answer)
            if utf8:
                tty.read_until(lambda o: "═".encode() in o[first:] and b"Press F1" in o[first:])
            # é typed as UTF-8: the PC's é (82h) only where UTF-8 is read.
            type_into_first_name(tty, "é".encode())
            code = tty.finish()
            checks.check(code == 0, "%s: exit code %r" % (what, code))
            after = tty.out[first:]
            if utf8:
                repaint = after.find(b"\x1b[0m\x1b[2J")
                before = tty.out[:first + repaint]
                checks.check(repaint >= 0 and before.rfind(b"\x1b(B") > before.rfind(b"\x1b(0"),
                             "%s: a full repaint, with G0 back to ASCII" % what)
                checks.check(b"\x1b(0" not in after, "%s: no line drawing after" % what)
            else:
                checks.check("═".encode() not in tty.out and b"\x1b(0" in after,
                             "%s: still the line-drawing set" % what)
            with open(os.path.join(d, "FILES.RA"), "rb") as f:
                record = f.read(31)
            want = b"\x01\x82" if utf8 else b"\x00"
            checks.check(record[:len(want)] == want, "%s: the typed name %r" % (what, record))
        except AssertionError as e:
            checks.check(False, "%s: %s" % (what, e))
        finally:
            tty.close()


def screen_by_its_answer(args, checks):
    """Without STY, GNU screen is known by its DA2 answer (83): the mouse goes from
    screen to the terminal it runs in, and both are given back at the end."""
    cases = [
        ("GNU screen without STY", {"TERM": "screen"}, b"\x1b[>83;40900;0c\x1b[?1;2c", True),
        ("a screenrc's own TERM", {"TERM": "xterm-256color", "STY": "1.pts-0.h"},
         b"\x1b[>83;40900;0c\x1b[?1;2c", True),
        ("tmux under TERM=screen", {"TERM": "screen"}, b"\x1b[>84;0;0c\x1b[?1;2c", False),
    ]
    for what, env, answer, switched in cases:
        d = sample(args.mksample)
        tty = Tty(args.zelo, d, dict(env, LANG="C.UTF-8"))
        try:
            out = tty.read_until(lambda o: b" File Areas " in o)
            checks.check(ASK_TYPE + ASK in out and PASSED_MOUSE_ON not in out,
                         "%s: DA2 asked, the plain modes sent" % what)
            first = len(tty.out)
            tty.send(answer)
            tty.send(b"\x1b")
            tty.finish()
            after = tty.out[first:]
            if switched:
                checks.check(SCREEN_MOUSE_OFF + PASSED_MOUSE_ON in after,
                             "%s: screen's mouse off, its terminal's on" % what)
                checks.check(tty.out.endswith(SCREEN_MOUSE_OFF + PASSED_MOUSE_OFF + CURSOR_KEYS_OFF +
                                             SCREEN_OFF),
                             "%s: both given back: %r" % (what, tty.out[-120:]))
            else:
                checks.check(b"\x1bP" not in after, "%s: no pass-through: %r" % (what, after))
        except AssertionError as e:
            checks.check(False, "%s: %s" % (what, e))
        finally:
            tty.close()
    # STY and a screen TERM say it already: nothing to ask.
    d = sample(args.mksample)
    tty = Tty(args.zelo, d, {"TERM": "screen", "STY": "1.pts-0.h", "LANG": "C.UTF-8"})
    try:
        out = tty.read_until(lambda o: b" File Areas " in o)
        checks.check(ASK_TYPE not in out and PASSED_MOUSE_ON in out,
                     "STY: screen's way from the start, no DA2")
        tty.send(b"\x1b[?1;2c\x1b")
        tty.finish()
    except AssertionError as e:
        checks.check(False, "STY: %s" % e)
    finally:
        tty.close()


REPEAT_PROBE = "\x1b[2H░\x1b[1b\x1b[6n".encode()
REP = re.compile(rb"\x1b\[[0-9]+b")
REGION = re.compile(rb"\x1b\[[0-9]+;[0-9]+r")


def repeat_probe(args, checks):
    """REP only after the terminal showed at start that it repeats the backdrop's glyph;
    each scroll region reset in the frame that set it."""
    shape_and_da1 = b"\x1bP1$r2 q\x1b\\\x1b[?64;1c"
    cases = [
        # (what, locale, the answer, whether REP may follow)
        ("xterm repeated the glyph", "C.UTF-8", b"\x1b[2;3R" + shape_and_da1, True),
        ("a terminal that repeats ASCII only", "C.UTF-8", b"\x1b[2;2R" + shape_and_da1, False),
        ("a report of somewhere else", "C.UTF-8", b"\x1b[2;5R" + shape_and_da1, False),
        ("no position reported", "C.UTF-8", shape_and_da1, False),
        ("no answer at all", "C.UTF-8", b"", False),
        ("not asked outside UTF-8", "C", b"\x1b[2;3R" + shape_and_da1, False),
    ]
    for what, lang, answer, repeats in cases:
        d = sample(args.mksample)
        tty = Tty(args.zelo, d, {"LANG": lang, "TERM": "xterm-256color"})
        try:
            tty.read_until(lambda o: ASK in o)
            if answer:
                os.write(tty.fd, answer)
            tty.read_until(lambda o: b" File Areas " in o and b"Press F1" in o)
            for _ in range(30):  # down the page, then the page scrolls
                os.write(tty.fd, b"\x1b[B")
                time.sleep(0.02)
            tty.read_until(lambda o: b"30   " in o)
            tty.send(b"\x1b")
            checks.check(tty.finish() == 0, "%s: exit code 0" % what)
            out = tty.out
            checks.check((REPEAT_PROBE in out) == (lang == "C.UTF-8"),
                         "%s: the probe asked where zelo writes UTF-8 only" % what)
            frames = out[out.find(b"\x1b[2J"):]
            checks.check(bool(REP.search(frames)) == repeats,
                         "%s: REP %s" % (what, "used" if repeats else "never sent"))
            regions = REGION.findall(frames)
            checks.check(len(regions) > 0 and frames.count(b"\x1b[r") >= len(regions),
                         "%s: the page scrolled by the terminal, each region reset (%d set)"
                         % (what, len(regions)))
        except AssertionError as e:
            checks.check(False, "%s: %s" % (what, e))
        finally:
            tty.close()


def main():
    args = parse_args()
    checks = Checks()
    cursor_shape(args, checks)
    charset(args, checks)
    utf8_probe(args, checks)
    screen_by_its_answer(args, checks)
    repeat_probe(args, checks)
    checks.finish()


if __name__ == "__main__":
    main()
