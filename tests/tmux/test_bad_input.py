"""Bad input from outside, in a real terminal (tmux): escape sequences and control
bytes in FILES.RA reach the pane only as glyphs; SIGHUP and SIGTERM while a question
box is open give the terminal back and leave FILES.RA as it was; a storm of resizes,
through sizes too small for the screen, ends with exactly the list again; an RA value
of 300 characters gives its message in the shell."""

import os
import shutil
import signal
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import (Checks, Pane, bar_area, check_restored, parse_args, press,  # noqa: E402
                       read, sample_board, start_zelo)


def record(name, path, download=10):
    """One FILES.RA record: name and path as length byte and fixed field, then the
    reserved block, the three levels and their flag sets."""
    def field(text, capacity):
        return bytes([len(text)]) + text.ljust(capacity, b"\0")
    return (field(name, 30) + b"\x01" + field(path, 40) + bytes(35) +
            struct.pack("<H4sH4sH4s", 20, b"\0" * 4, download, b"\0" * 4, 5, b"\0" * 4))


def ra_directory(d, records):
    with open(os.path.join(d, "CONFIG.RA"), "wb") as f:
        f.write(bytes(3186))
    with open(os.path.join(d, "FILES.RA"), "wb") as f:
        f.write(b"".join(records))


def glyphs(args, checks):
    hostile = [
        record(b"\x1b[2J\x1b]0;owned\x07\x1b[?1049l", b"C:\\\x1b[31m\\\x1b" b"c\\"),
        record(b"\x1b]2;pwned\x1b\\\x1b[6n\x9b", b"\x1b[?1000h\x7f\\"),
        record(bytes(range(1, 31)), b"C:\\"),
    ]
    with tempfile.TemporaryDirectory() as d:
        ra_directory(d, hostile)
        before = read(os.path.join(d, "FILES.RA"))
        pane = Pane("bad-glyphs")
        try:
            screen = start_zelo(pane, args.zelo, d)
            rows = screen.split("\n")
            checks.check(rows[4][3:40] == " %-4s %-30s " % (1, "←[2J←]0;owned•←[?1049l"),
                         "escape sequences in a name show as glyphs", screen)
            checks.check(rows[5][3:40] == " %-4s %-30s " % (2, "←]2;pwned←\\←[6n¢"),
                         "OSC and CSI 6n in a name show as glyphs", screen)
            checks.check(rows[6][9:39] == "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲",
                         "01h to 1Eh show as their glyphs", screen)
            press(pane, "Enter")
            screen = pane.wait_text("File area 1")
            checks.check("C:\\←[31m\\←c\\" in screen.split("\n")[8], "a path with ESC", screen)
            press(pane, "Escape", "Down", "Enter")
            screen = pane.wait_text("File area 2")
            checks.check("←[?1000h⌂\\" in screen.split("\n")[8], "a path with ESC and 7Fh",
                         screen)
            title = pane.info("#{pane_title}")
            checks.check("owned" not in title and "pwned" not in title,
                         "no name set the pane's title (got %r)" % title)
            mouse = pane.info("#{mouse_any_flag}")
            press(pane, "Escape")
            pane.wait_for(lambda s: "File area 2" not in s, what="the form closed")
            checks.check(pane.info("#{alternate_on}") == "1", "still on the alternate screen")
            press(pane, "Escape")
            check_restored(pane, checks, "glyphs", 0, " File Areas ")
            checks.check(mouse == "1", "mouse reporting as zelo set it, not as a name did")
            checks.check(read(os.path.join(d, "FILES.RA")) == before, "FILES.RA untouched")
        finally:
            pane.close()


def signals_in_a_box(args, checks):
    for sig, name in ((signal.SIGHUP, "SIGHUP"), (signal.SIGTERM, "SIGTERM")):
        with sample_board(args, "bad-" + name.lower()) as (d, files, before, pane):
            start_zelo(pane, args.zelo, d)
            press(pane, "Down", "Delete")
            screen = pane.wait_text("Are you sure you want to delete")
            pid = pane.child_pid()
            checks.check(pid is not None, "%s: zelo's pid" % name)
            os.kill(pid, sig)
            check_restored(pane, checks, name, 128 + sig, " File Areas ")
            checks.check(read(files) == before, "%s: FILES.RA is byte for byte as it was" % name)


def resize_storm(args, checks):
    sizes = [(79, 25), (80, 24), (40, 12), (120, 40), (20, 5), (81, 26), (80, 25), (10, 3),
             (200, 60), (79, 24)]
    with sample_board(args, "bad-resize") as (d, files, before, pane):
        start_zelo(pane, args.zelo, d)
        press(pane, "PageDown", "Down", "Down")
        reference = pane.wait_for(lambda s: bar_area(s) == 19 and " 3    " in s.split("\n")[4],
                                  colours=True, what="the page from area 3, the bar on 19")
        pane.resize(60, 20)
        screen = pane.wait_text("this one is 60 x 20.")
        checks.check("zelo needs a terminal of at least 80 x 24;" in screen,
                     "a terminal too small gets the notice", screen)
        for i in range(120):
            pane.resize(*sizes[i % len(sizes)])
        pane.resize(80, 25)
        try:
            pane.wait_for(lambda s: s == reference, colours=True, what="the list again")
        except AssertionError as e:
            checks.check(False, "after 120 resizes the pane shows exactly the list again: %s"
                         % e)
        checks.check("EXIT=" not in pane.screen(), "zelo is still running", pane.screen())
        # And it still takes keys: the bar moves on.
        press(pane, "Down")
        try:
            pane.wait_for(lambda s: bar_area(s) == 20, colours=True, what="the bar on area 20")
        except AssertionError as e:
            checks.check(False, "a key after the storm moves the bar: %s" % e)
        press(pane, "Escape")
        check_restored(pane, checks, "resize storm", 0, " File Areas ")
        checks.check(read(files) == before, "resize storm: FILES.RA untouched")


def long_ra(args, checks):
    pane = Pane("bad-long-ra")
    try:
        value = "/" + "r" * 299
        pane.run("clear; RA=%s %s; echo EXIT\"\"=$?" % (value, args.zelo))
        screen = pane.wait_text("EXIT=")
        flat = screen.replace("\n", "")
        # The message is one text of at most 255 characters, line feed and return first.
        checks.check("Error: Cannot open " + value[:234] in flat and "r" * 235 not in flat,
                     "the message names the directory as far as it fits", screen)
        checks.check("EXIT=1" in screen, "a start-up message exits with code 1", screen)
        checks.check(pane.info("#{alternate_on}") == "0", "the shell's screen is back")
    finally:
        pane.close()


def main():
    args = parse_args()
    if shutil.which("tmux") is None:
        print("tmux not installed; skipped")
        return
    checks = Checks()
    for test in (glyphs, signals_in_a_box, resize_storm, long_ra):
        test(args, checks)
    checks.finish()


if __name__ == "__main__":
    main()
