"""What stands at a name zelo opens or writes cannot be turned against the sysop, in
a real terminal (tmux): a FIFO, device or directory at CONFIG.RA or FILES.RA gives the
start-up message at once; GRIMSTOK.CTL replaces a link or FIFO at its name without
following it; a request name that is taken in any way is "File allready exist"; a
typed name is made as the shell spells it; a full disk or a file-size limit keeps
the old GRIMSTOK.CTL and removes a new request file's piece;
and control bytes from RA, a path or an area name never reach the terminal or the
captured output raw."""

import os
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import (Checks, Pane, check_restored, parse_args, press, private_mounts,  # noqa: E402
                       read, run_parts, start_zelo)
from test_bad_input import ra_directory, record  # noqa: E402

# Would set the window's title and clear the screen if it reached the terminal raw.
PLANTED = "\x1b]2;PWNED\x07\x1b[2J"


def shell_quoted_printf(text):
    """A shell word that makes text with printf, so that the typed line is plain."""
    return "\"$(printf '%s')\"" % "".join(
        "\\%03o" % ord(c) if ord(c) < 0x20 or ord(c) == 0x7F else c for c in text)


def dismiss(pane, text):
    """Closes the box showing text and waits until it is gone, so that the next
    wait for a box cannot find this one."""
    press(pane, "Enter")
    pane.wait_for(lambda s: text not in s, what="%r to close" % text)


def startup_messages(args, checks):
    cases = [
        ("FIFO", "CONFIG.RA", lambda p: os.mkfifo(p), "Error: Cannot open %s\\CONFIG.RA"),
        ("/dev/zero", "CONFIG.RA", lambda p: os.symlink("/dev/zero", p), "Error: Cannot open %s\\CONFIG.RA"),
        ("directory", "CONFIG.RA", lambda p: os.mkdir(p), "Error: Cannot open %s\\CONFIG.RA"),
        ("FIFO", "FILES.RA", lambda p: os.mkfifo(p), "Error: %s\\FILES.RA not found"),
        ("/dev/null", "FILES.RA", lambda p: os.symlink("/dev/null", p), "Error: %s\\FILES.RA not found"),
        ("directory", "FILES.RA", lambda p: os.mkdir(p), "Error: %s\\FILES.RA not found"),
    ]
    pane = Pane("side-startup")
    try:
        for what, name, make, message in cases:
            with tempfile.TemporaryDirectory() as d:
                ra_directory(d, [record(b"Uploads", b"C:\\UP\\")])
                os.unlink(os.path.join(d, name))
                make(os.path.join(d, name))
                pane.run("clear; RA=%s %s; echo EXIT\"\"=$?" % (d, args.zelo))
                pane.wait_text("EXIT=", timeout=5)
                screen = pane.screen(joined=True)
                checks.check(message % d in screen and "EXIT=1" in screen,
                             "%s at %s: its message at once, exit 1" % (what, name), screen)
    finally:
        pane.close()


def planted_escapes(args, checks):
    """RA naming a directory whose name holds an OSC and a CSI: the start-up message
    and the runtime-error report quote it, escaped, on the terminal and in a file."""
    with tempfile.TemporaryDirectory() as top:
        planted = os.path.join(top, "ra" + PLANTED)
        os.mkdir(planted)  # no CONFIG.RA in it: "Cannot open"
        broken = os.path.join(top, "rb" + PLANTED)
        os.mkdir(broken)
        ra_directory(broken, [record(b"Uploads", b"C:\\UP\\")])
        with open(os.path.join(broken, "FILES.RA"), "ab") as f:
            f.write(b"x")  # 127 bytes: runtime error 100 while loading
        shown = "^[]2;PWNED^G^[[2J"
        out = os.path.join(top, "out")
        pane = Pane("side-escapes")
        try:
            for what, ra, expected in [
                    ("start-up message", "ra", "Error: Cannot open %s/ra%s\\CONFIG.RA" % (top, shown)),
                    ("runtime-error report", "rb", "Runtime error 100 at ReadRecord(%s/rb%s\\FILES.RA)."
                     % (top, shown))]:
                word = shell_quoted_printf(os.path.join(top, ra + PLANTED))
                pane.run("clear; echo SHELL-BEFORE; RA=%s %s; echo EXIT\"\"=$?" % (word, args.zelo))
                pane.wait_text("EXIT=")
                screen = pane.screen(joined=True)
                checks.check(expected in screen, "%s: shown escaped in the shell" % what, screen)
                checks.check("SHELL-BEFORE" in screen, "%s: nothing cleared the screen" % what, screen)
                title = pane.info("#{pane_title}")
                checks.check("PWNED" not in title, "%s: the title is the pane's (%r)" % (what, title))
                # The same, with standard output and error captured in a file.
                pane.run("clear; RA=%s %s >%s 2>&1; echo EXIT\"\"=$?" % (word, args.zelo, out))
                pane.wait_text("EXIT=")
                captured = read(out)
                checks.check(b"\x1b" not in captured and expected.encode() in captured,
                             "%s: no raw ESC in the captured output (%r)" % (what, captured))
        finally:
            pane.close()


def side_files(args, checks):
    with tempfile.TemporaryDirectory() as d:
        ra_directory(d, [record(b"New" + PLANTED.encode() + b"\r\n", b"C:\\NEW\\\n"),
                         record(b"Old", b"C:\\OLD\\")])
        victim = os.path.join(d, "victim")
        with open(victim, "wb") as f:
            f.write(b"not zelo's")
        os.symlink(victim, os.path.join(d, "GRIMSTOK.CTL"))
        os.mkfifo(os.path.join(d, "fifo.req"))
        os.symlink(os.path.join(d, "made-by-link"), os.path.join(d, "dangling.req"))
        pane = Pane("side-files", env={"LC_ALL": "C.UTF-8"})
        try:
            start_zelo(pane, args.zelo, d)
            title = pane.info("#{pane_title}")
            checks.check("PWNED" not in title, "an area name set no title (%r)" % title)
            press(pane, "M-f")
            pane.wait_text("GRIMSTOK.CTL created")
            dismiss(pane, "GRIMSTOK.CTL created")
            control = os.path.join(d, "GRIMSTOK.CTL")
            checks.check(stat.S_ISREG(os.lstat(control).st_mode) and read(victim) == b"not zelo's",
                         "GRIMSTOK.CTL: the link replaced, its target untouched")
            want = ("C:\\NEW\\ ".ljust(40) + " 10     New_]2;PWNED__[2J__\r\n" +
                    "C:\\OLD".ljust(40) + " 10     Old\r\n").encode()
            checks.check(read(control) == want, "GRIMSTOK.CTL: one line per area (%r)" % read(control))
            os.unlink(control)
            os.mkfifo(control)
            press(pane, "M-f")
            pane.wait_text("GRIMSTOK.CTL created", timeout=5)
            dismiss(pane, "GRIMSTOK.CTL created")
            checks.check(stat.S_ISREG(os.lstat(control).st_mode), "GRIMSTOK.CTL: a FIFO replaced")

            for typed in ["fifo.req", "dangling.req"]:
                press(pane, "M-r")
                pane.wait_text("FDREQ FILE, filename: ?")
                pane.tmux("send-keys", "-t", pane.target, "-l", typed)
                press(pane, "Enter")
                pane.wait_text("File allready exist", timeout=5)
                dismiss(pane, "File allready exist")
            checks.check(not os.path.lexists(os.path.join(d, "made-by-link")),
                         "a dangling link's target is not made")
            press(pane, "M-r")
            pane.wait_text("FDREQ FILE, filename: ?")
            pane.tmux("send-keys", "-t", pane.target, "-l", "café.req")
            press(pane, "Enter")
            pane.wait_text("File created!")
            dismiss(pane, "File created!")
            made = os.path.join(d.encode(), "café.req".encode("utf-8"))
            checks.check(os.path.exists(made) and read(made) == b"C:\\NEW\\ \r\nC:\\OLD\r\n",
                         "café.req made under its UTF-8 name, one line per area (%r)"
                         % sorted(os.listdir(d)))
            press(pane, "Escape")
            check_restored(pane, checks, "side files", 0, " File Areas ")
        except AssertionError as e:
            checks.check(False, str(e))
        finally:
            pane.close()


def full_disk(args, checks):
    """GRIMSTOK.CTL on a full disk: a small tmpfs that the pane's shell mounts in a mount
    namespace of its own, so that nothing stays mounted even if the test is killed."""
    prefix = private_mounts("side files: full disk", "mounts a 64 KB file system to fill it")
    if prefix is None:
        return
    with tempfile.TemporaryDirectory() as d, tempfile.TemporaryDirectory() as disk:
        ra_directory(d, [record(b"Area %d" % i, b"C:\\FILES\\AREA%d\\" % i) for i in range(200)])
        pane = Pane("side-full", command_prefix=prefix)
        try:
            pane.run("clear; mount -t tmpfs -o size=64k tmpfs %s; echo MOUNTED\"\"=$?" % disk)
            screen = pane.wait_text("MOUNTED=")
            if not checks.check("MOUNTED=0" in screen, "full disk: mount a small tmpfs", screen):
                return
            seen = pane.in_pane(disk)
            old = b"old GRIMSTOK.CTL, whole\r\n"
            with open(os.path.join(seen, "GRIMSTOK.CTL"), "wb") as f:
                f.write(old)
            with open(os.path.join(seen, "filler"), "wb") as f:
                f.write(b"f" * (56 * 1024))
            pane.run("clear; cd %s && RA=%s %s; echo EXIT\"\"=$?" % (disk, d, args.zelo))
            pane.wait_text(" File Areas ")
            press(pane, "M-f")
            screen = pane.wait_text("Cannot write file: Disk full")
            dismiss(pane, "Cannot write file: Disk full")
            checks.check(read(os.path.join(seen, "GRIMSTOK.CTL")) == old,
                         "full disk: the old GRIMSTOK.CTL is whole", screen)
            checks.check(sorted(os.listdir(seen)) == ["GRIMSTOK.CTL", "filler"],
                         "full disk: no temp file left (%r)" % os.listdir(seen))
            press(pane, "Escape")
            check_restored(pane, checks, "full disk", 0, " File Areas ")
        except AssertionError as e:
            checks.check(False, "full disk: %s" % e)
        finally:
            pane.close()


def size_limit(args, checks):
    """Under a file-size limit (ulimit -f) the side files fail with the reason, SIGXFSZ
    ends nothing, and the list goes on."""
    with tempfile.TemporaryDirectory() as d:
        ra_directory(d, [record(b"Area %d" % i, b"C:\\FILES\\%s%03d\\" % (b"X" * 25, i))
                         for i in range(200)])
        old = b"old GRIMSTOK.CTL, whole\r\n"
        with open(os.path.join(d, "GRIMSTOK.CTL"), "wb") as f:
            f.write(old)
        pane = Pane("side-limit")
        try:
            # 4 KiB: less than either file needs. In a subshell, so the limit goes with it.
            pane.run("clear; (ulimit -f 4; cd %s && RA=%s %s); echo EXIT\"\"=$?" % (d, d, args.zelo))
            pane.wait_text(" File Areas ")
            press(pane, "M-f")
            pane.wait_text("Cannot write file: File too large")
            dismiss(pane, "Cannot write file: File too large")
            checks.check(read(os.path.join(d, "GRIMSTOK.CTL")) == old,
                         "size limit: the old GRIMSTOK.CTL is whole")
            press(pane, "M-r")
            pane.wait_text("FDREQ FILE, filename: ?")
            pane.tmux("send-keys", "-t", pane.target, "-l", "big.req")
            press(pane, "Enter")
            pane.wait_text("Cannot write, removed: File too large")
            dismiss(pane, "Cannot write, removed: File too large")
            checks.check(not os.path.exists(os.path.join(d, "big.req")),
                         "size limit: the piece of the request file is removed")
            press(pane, "Escape")
            check_restored(pane, checks, "size limit", 0, " File Areas ")
        except AssertionError as e:
            checks.check(False, "size limit: %s" % e)
        finally:
            pane.close()


def main():
    args = parse_args()
    checks = Checks()
    run_parts(args, checks, (startup_messages, planted_escapes, side_files, full_disk, size_limit))
    checks.finish()


if __name__ == "__main__":
    main()
