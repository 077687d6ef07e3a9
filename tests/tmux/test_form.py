"""The edit form, the flags editor, the export and the help in a real terminal:
edit a name and a path, toggle a flag, save and check the bytes; Alt-F and Alt-R
write their files; F1 and Esc come back to the same list."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import (Checks, Pane, bar_area, parse_args, press, sample_case,  # noqa: E402
                       start_zelo)


def typed(pane, text):
    pane.settle_esc()
    pane.tmux("send-keys", "-t", pane.target, "-l", text)


def field(record, offset, length_cap):
    return record[offset + 1:offset + 1 + min(record[offset], length_cap)]


def form_and_flags(args, checks):
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([args.mksample, d], check=True)
        with open(os.path.join(d, "FILES.RA"), "rb") as f:
            original = f.read()
        pane = Pane("form")
        try:
            start_zelo(pane, args.zelo, d)
            press(pane, "Enter")
            screen = pane.wait_text(" File area 1 ")
            checks.check(screen.split("\n")[7][10:27] == " Name            ", "Name label",
                         screen)
            # Name: clear, type, Enter.
            press(pane, "Enter", "C-y")
            typed(pane, "Fresh name")
            press(pane, "Enter")
            pane.wait_text("Fresh name")
            # Path: lower case, no final backslash.
            press(pane, "Down", "Enter", "C-y")
            typed(pane, "c:\\files\\fresh")
            press(pane, "Enter")
            screen = pane.wait_text("C:\\FILES\\FRESH\\")
            # Right from Path: the download A flag; its flag #3 on.
            press(pane, "Right", "Enter")
            screen = pane.wait_text(" Flags ")
            press(pane, "Down", "Down", "Enter")
            pane.wait_text("#3 :  \u25a0")
            press(pane, "Escape")
            pane.wait_for(lambda s: " Flags " not in s, what="the flags editor closed")
            press(pane, "Escape")
            pane.wait_for(lambda s: " File area " not in s, what="the form closed")
            press(pane, "Escape")
            pane.wait_text("Changed have been made, Save (Y/n) ?")
            press(pane, "Y")
            screen = pane.wait_text("EXIT=")
            checks.check("EXIT=0" in screen, "exit code 0", screen)
            with open(os.path.join(d, "FILES.RA"), "rb") as f:
                saved = f.read()
            checks.check(len(saved) == 200 * 126, "200 records saved")
            first, was = saved[:126], original[:126]
            checks.check(field(first, 0, 30) == b"Fresh name", "name stored: %r" % field(first, 0, 30))
            checks.check(field(first, 32, 40) == b"C:\\FILES\\FRESH\\",
                         "path stored: %r" % field(first, 32, 40))
            checks.check(first[116] == was[116] ^ 0x04, "download A flag 3 toggled")
            # Every other byte of area 1 and every other area as it was.
            same = [i for i in range(126) if i not in range(0, 31) and i not in range(32, 73)
                    and i != 116]
            checks.check(all(first[i] == was[i] for i in same), "other bytes of area 1 kept")
            checks.check(saved[126:len(original)] == original[126:], "other areas kept")
        except AssertionError as e:
            checks.check(False, str(e))
        finally:
            pane.close()


def export_and_help(args, checks):
    with sample_case(args, checks, "export") as (pane, d):
        start_zelo(pane, args.zelo, d)
        press(pane, "Down", "Down")
        list_screen = pane.wait_for(lambda s: bar_area(s) == 3, colours=True,
                                    what="the bar on area 3")
        # Help and back: the same list, colours included.
        press(pane, "F1")
        screen = pane.wait_text("HELP SCREEN")
        screen = pane.wait_text("Mouse support is also available")
        checks.check("Esc / F10 to return" in screen, "help page", screen)
        press(pane, "Escape")
        try:
            pane.wait_for(lambda s: s == list_screen, colours=True,
                          what="the list as it was before the help")
        except AssertionError as e:
            checks.check(False, "the list after the help is the list before it: %s" % e)
        # Alt-F: GRIMSTOK.CTL in the current directory.
        press(pane, "M-f")
        pane.wait_text("GRIMSTOK.CTL created")
        press(pane, "Enter")
        pane.wait_for(lambda s: "GRIMSTOK.CTL created" not in s, what="the box closed")
        with open(os.path.join(d, "GRIMSTOK.CTL"), "rb") as f:
            control = f.read()
        first = control.split(b"\r\n")[0]
        checks.check(first == b"C:\\FILES\\NEW" + b" " * 28 + b" 10     New_uploads",
                     "first GRIMSTOK.CTL line: %r" % first)
        # Alt-R: a request file by name; a second time it exists already.
        for attempt, message in (("first", "File created!"), ("second", "File allready exist")):
            press(pane, "M-r")
            pane.wait_text("FDREQ FILE, filename: ?")
            typed(pane, "fd.req")
            press(pane, "Enter")
            pane.wait_text(message)
            press(pane, "Enter")
            pane.wait_for(lambda s: message not in s, what="the %s box closed" % attempt)
        with open(os.path.join(d, "fd.req"), "rb") as f:
            request = f.read()
        checks.check(request.startswith(b"C:\\FILES\\NEW\r\nC:\\FILES\\SYSOP\r\n"),
                     "request file lines: %r" % request[:40])
        checks.check(request.endswith(b"\r\n") and control.endswith(b"\r\n"), "CR LF ends")
        press(pane, "Escape")
        screen = pane.wait_text("EXIT=")
        checks.check("EXIT=0" in screen and "Save (Y/n)" not in screen,
                     "the export changed nothing: no question", screen)


def main():
    args = parse_args()
    checks = Checks()
    form_and_flags(args, checks)
    export_and_help(args, checks)
    checks.finish()


if __name__ == "__main__":
    main()
