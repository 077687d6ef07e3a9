"""Saving FILES.RA through the real binary in a real terminal: the question when
another program changed the file meanwhile; the recovery file that a hang-up or
SIGTERM with unsaved edits leaves, offered at the next start; and an I/O error
(EIO, injected with strace) at the write, the fsync, the close and the rename of
the save: the box says why, FILES.RA stays as it was, the edits stay, and the
second try writes them."""

import os
import re
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import Checks, Pane, check_restored, parse_args, press, start_zelo  # noqa: E402


def read(path):
    with open(path, "rb") as f:
        return f.read()


def dot_files(d):
    return sorted(n for n in os.listdir(d) if n.startswith("."))


def inserted_at_one(before):
    """FILES.RA after Ins on area 1 and a save: a zero record (the empty cut buffer
    blanked), then the old areas, 200 records in all."""
    records = [before[i:i + 126] for i in range(0, len(before), 126)]
    return (bytes(126) + b"".join(records))[:200 * 126].ljust(200 * 126, b"\0")


def insert_then_save_question(pane):
    press(pane, "IC")
    pane.wait_text(" 1    <empty>")
    press(pane, "Escape")
    pane.wait_text("Changed have been made, Save (Y/n) ?")


def changed_on_disk(args, checks):
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([args.mksample, d], check=True)
        files = os.path.join(d, "FILES.RA")
        before = read(files)
        theirs = b"\x05Other" + before[6:]  # RA's own program renamed area 1
        pane = Pane("save-changed")
        try:
            start_zelo(pane, args.zelo, d)
            press(pane, "IC")
            pane.wait_text(" 1    <empty>")
            with open(files, "wb") as f:
                f.write(theirs)
            press(pane, "Escape")
            pane.wait_text("Changed have been made, Save (Y/n) ?")
            press(pane, "y")
            screen = pane.wait_text("FILES.RA has changed on disk since")
            rows = screen.split("\n")
            checks.check(rows[12][24:62] == "\u2502 it was loaded, overwrite (y/N) ?   \u2502",
                         "the changed box, second line", screen)
            press(pane, "n")
            screen = pane.wait_for(lambda s: "has changed on disk" not in s and " 1    <empty>" in s,
                                   what="the list back with the edit")
            checks.check(read(files) == theirs, "N leaves the other program's bytes")
            press(pane, "Escape")
            pane.wait_text("Changed have been made, Save (Y/n) ?")
            press(pane, "Y")
            pane.wait_text("FILES.RA has changed on disk since")
            press(pane, "Y")
            check_restored(pane, checks, "changed, then Y", 0, " File Areas ")
            checks.check(read(files) == inserted_at_one(before), "Y writes zelo's table")
            checks.check(dot_files(d) == [], "no temporary left: %s" % dot_files(d))
        finally:
            pane.close()


def recovery(args, checks):
    for sig, answer in ((signal.SIGHUP, "Y"), (signal.SIGTERM, "N")):
        name = signal.Signals(sig).name
        with tempfile.TemporaryDirectory() as d:
            subprocess.run([args.mksample, d], check=True)
            files = os.path.join(d, "FILES.RA")
            before = read(files)
            pane = Pane("save-recovery-" + name.lower())
            try:
                start_zelo(pane, args.zelo, d)
                press(pane, "IC")
                pane.wait_text(" 1    <empty>")
                os.kill(pane.child_pid(), sig)
                check_restored(pane, checks, name + " with an edit", 128 + sig, " File Areas ")
                checks.check(read(files) == before, "%s: FILES.RA untouched" % name)
                checks.check(dot_files(d) == [".FILES.RA.recovery"],
                             "%s: the recovery file, nothing else: %s" % (name, dot_files(d)))

                pane.run("clear; cd %s && RA=%s %s; echo EXIT\"\"=$?" % (d, d, args.zelo))
                screen = pane.wait_text("Changes that were not saved when")
                checks.check("zelo last ended, load (Y/n) ?" in screen, "the offer's second line",
                             screen)
                press(pane, answer)
                if answer == "Y":
                    pane.wait_text(" 1    <empty>")
                    press(pane, "Escape")
                    pane.wait_text("Changed have been made, Save (Y/n) ?")
                    press(pane, "Y")
                    check_restored(pane, checks, "recovered and saved", 0, " File Areas ")
                    checks.check(read(files) == inserted_at_one(before),
                                 "Y, then save: the edits are in FILES.RA")
                else:
                    screen = pane.wait_text(" File Areas ")
                    checks.check(" 1    New uploads" in screen, "N: FILES.RA as it was", screen)
                    press(pane, "Escape")  # nothing changed: no question
                    check_restored(pane, checks, "recovery refused", 0, " File Areas ")
                    checks.check(read(files) == before, "N: FILES.RA untouched")
                checks.check(dot_files(d) == [], "%s: recovery file gone: %s" % (name, dot_files(d)))
            finally:
                pane.close()


def nth_call_on_temp(log, syscall):
    """Which call of syscall (1-based, counting every call of it) is the first one on
    the save's temporary file, in a trace of a whole run."""
    temp_fds, temp_paths, count = set(), set(), 0
    for line in log.splitlines():
        line = re.sub(r"^\d+ +", "", line)
        opened = re.match(r'openat\(.*"([^"]*/\.FILES\.RA\.[a-z0-9]{6})".* = (\d+)$', line)
        if opened:
            temp_paths.add(opened.group(1))
            temp_fds.add(opened.group(2))
        if not line.startswith(syscall + "("):
            continue
        count += 1
        args = line[len(syscall) + 1:]
        if syscall == "rename" and any('"%s"' % p in args for p in temp_paths):
            return count
        if syscall != "rename" and args.split(",")[0].split(")")[0] in temp_fds:
            return count
    return None


def io_errors(args, checks):
    traced = "openat,pwrite64,fsync,close,rename"
    for syscall in ("pwrite64", "fsync", "close", "rename"):
        with tempfile.TemporaryDirectory() as d:
            subprocess.run([args.mksample, d], check=True)
            files = os.path.join(d, "FILES.RA")
            before = read(files)
            pane = Pane("save-eio-" + syscall)
            try:
                # A dry run of the same keys tells which call to fail.
                log = os.path.join(d, "trace")
                # LeakSanitizer cannot work under ptrace; the sanitizer build runs this too.
                strace = "ASAN_OPTIONS=detect_leaks=0 strace -f -o %s -e trace=%s" % (log, traced)
                pane.run("clear; cd %s && RA=%s %s %s; echo EXIT\"\"=$?" % (d, d, strace, args.zelo))
                pane.wait_text(" File Areas ")
                insert_then_save_question(pane)
                press(pane, "Y")
                pane.wait_text("EXIT=0")
                n = nth_call_on_temp(open(log).read(), syscall)
                os.unlink(log)
                checks.check(n is not None, "%s: found in the dry run" % syscall)
                if n is None:
                    continue
                with open(files, "wb") as f:
                    f.write(before)

                strace = ("ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -e trace=%s "
                          "-e inject=%s:error=EIO:when=%d") % (
                    syscall, syscall, n)
                pane.run("clear; cd %s && RA=%s %s %s; echo EXIT\"\"=$?" % (d, d, strace, args.zelo))
                pane.wait_text(" File Areas ")
                insert_then_save_question(pane)
                press(pane, "Y")
                screen = pane.wait_text("Cannot save FILES.RA")
                checks.check("Cannot save FILES.RA: Disk write error" in screen,
                             "%s: the box says why" % syscall, screen)
                checks.check(read(files) == before, "%s: FILES.RA as it was" % syscall)
                checks.check(dot_files(d) == [], "%s: no temporary left: %s" % (syscall, dot_files(d)))
                press(pane, "Enter")
                screen = pane.wait_for(lambda s: "Cannot save" not in s, what="the box closed")
                checks.check(" 1    <empty>" in screen, "%s: the edit is kept" % syscall, screen)
                press(pane, "Escape")
                pane.wait_text("Changed have been made, Save (Y/n) ?")
                press(pane, "Y")
                check_restored(pane, checks, "%s: the retry" % syscall, 0, " File Areas ")
                checks.check(read(files) == inserted_at_one(before),
                             "%s: the retry writes the edits" % syscall)
            finally:
                pane.close()


def main():
    args = parse_args()
    checks = Checks()
    for part in (changed_on_disk, recovery, io_errors):
        try:
            part(args, checks)
        except AssertionError as e:
            checks.check(False, "%s: %s" % (part.__name__, e))
    checks.finish()


if __name__ == "__main__":
    main()
