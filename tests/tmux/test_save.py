"""Saving FILES.RA through the real binary in a real terminal: the question when
another program changed the file meanwhile; the recovery file that a hang-up or
SIGTERM with unsaved edits leaves, offered at the next start; and an I/O error
(EIO, injected with strace) at the write, the fsync, the close and the rename of
the save: the box says why, FILES.RA stays as it was, the edits stay, and the
second try writes them. A file-size limit (ulimit -f) is such a failure too, never
the end of zelo; and SIGTERMs that come during a save (made slow with strace) wait
until the file is whole, then end zelo with the signal's status."""

import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import (Checks, check_restored, parse_args, press, read, run_parts,  # noqa: E402
                       sample_board)


def dot_files(d):
    return sorted(n for n in os.listdir(d) if n.startswith("."))


RECOVERY = re.compile(r"\.FILES\.RA\.zelo-[a-z0-9]{12}\.recovery$")


def only_a_recovery_file(d):
    """Whether the dot files in d are one recovery file of a run, and nothing else."""
    names = dot_files(d)
    return len(names) == 1 and RECOVERY.match(names[0]) is not None


def inserted_at_one(before):
    """FILES.RA after Ins on area 1 and a save: a zero record (the empty cut buffer
    blanked), then the old areas, 200 records in all."""
    records = [before[i:i + 126] for i in range(0, len(before), 126)]
    return (bytes(126) + b"".join(records))[:200 * 126].ljust(200 * 126, b"\0")


def insert_then_save_question(pane, timeout=5.0):
    press(pane, "IC")
    pane.wait_text(" 1    <empty>", timeout)
    press(pane, "Escape")
    pane.wait_text("Changed have been made, Save (Y/n) ?", timeout)


# Under strace the sanitizer build starts and ends slowly, the more so on a busy machine.
TRACED = 30.0
# The changed-on-disk question and the recovery offer take no key in their first
# 0.7 s: a key sent sooner would be dropped, so an answer waits this long after the
# question shows.
GUARD = 0.8


def answer_guarded(pane, key):
    time.sleep(GUARD)
    press(pane, key)


def run_zelo(pane, d, zelo, prefix="", timeout=5.0):
    """Starts zelo in d on d, after prefix (a variable, a tracer), and waits for the list."""
    pane.run("clear; cd %s && RA=%s %s %s; echo EXIT\"\"=$?" % (d, d, prefix, zelo))
    pane.wait_text(" File Areas ", timeout)


def changed_behind_zelo(pane, d, files, before, zelo):
    """Starts zelo, edits (Ins on area 1), lets another program rewrite FILES.RA (RA's
    own program renamed area 1), then Esc up to the save question. Returns the other
    program's bytes."""
    theirs = b"\x05Other" + before[6:]
    run_zelo(pane, d, zelo)
    press(pane, "IC")
    pane.wait_text(" 1    <empty>")
    with open(files, "wb") as f:
        f.write(theirs)
    press(pane, "Escape")
    pane.wait_text("Changed have been made, Save (Y/n) ?")
    return theirs


def changed_on_disk(args, checks):
    with sample_board(args, "save-changed") as (d, files, before, pane):
        theirs = changed_behind_zelo(pane, d, files, before, args.zelo)
        press(pane, "y")
        screen = pane.wait_text("FILES.RA has changed on disk since")
        rows = screen.split("\n")
        checks.check(rows[12][24:62] == "\u2502 it was loaded, overwrite (y/N) ?   \u2502",
                     "the changed box, second line", screen)
        answer_guarded(pane, "n")
        pane.wait_for(lambda s: "has changed on disk" not in s and " 1    <empty>" in s,
                      what="the list back with the edit")
        checks.check(read(files) == theirs, "N leaves the other program's bytes")
        press(pane, "Escape")
        pane.wait_text("Changed have been made, Save (Y/n) ?")
        press(pane, "Y")
        pane.wait_text("FILES.RA has changed on disk since")
        answer_guarded(pane, "Y")
        check_restored(pane, checks, "changed, then Y", 0, " File Areas ")
        checks.check(read(files) == inserted_at_one(before), "Y writes zelo's table")
        checks.check(dot_files(d) == [], "no temporary left: %s" % dot_files(d))


def typed_ahead(args, checks):
    """Esc, then "yy" from a key repeat: the first y answers the save question, the
    second was read before the changed-on-disk question showed and must not answer it;
    nor may a y in its first 0.7 s. A y pressed after that overwrites."""
    with sample_board(args, "save-typed-ahead") as (d, files, before, pane):
        theirs = changed_behind_zelo(pane, d, files, before, args.zelo)
        pane.tmux("send-keys", "-t", pane.target, "y", "y")  # one write: "yy"
        pane.wait_text("FILES.RA has changed on disk since")
        press(pane, "y")  # within the first 0.7 s
        # Nothing to wait for: the point is that nothing happens.
        time.sleep(GUARD + 0.4)
        screen = pane.screen()
        checks.check("FILES.RA has changed on disk since" in screen,
                     "keys typed ahead and within 0.7 s leave the question open", screen)
        checks.check(read(files) == theirs, "typed ahead: the other program's bytes stay")
        press(pane, "y")
        check_restored(pane, checks, "typed ahead, then y", 0, " File Areas ")
        checks.check(read(files) == inserted_at_one(before), "a y after 0.7 s overwrites")


def recovery(args, checks):
    # A crash signal writes it from its handler; the others through the quit hook.
    for sig, answer in ((signal.SIGHUP, "Y"), (signal.SIGTERM, "N"), (signal.SIGSEGV, "Y")):
        name = signal.Signals(sig).name
        with sample_board(args, "save-recovery-" + name.lower()) as (d, files, before, pane):
            # The sanitizer build would report the SIGSEGV and exit 1 instead of dying of it.
            run_zelo(pane, d, args.zelo, "ASAN_OPTIONS=handle_segv=0")
            press(pane, "IC")
            pane.wait_text(" 1    <empty>")
            os.kill(pane.child_pid(), sig)
            check_restored(pane, checks, name + " with an edit", 128 + sig, " File Areas ")
            checks.check(read(files) == before, "%s: FILES.RA untouched" % name)
            checks.check(only_a_recovery_file(d),
                         "%s: the recovery file, nothing else: %s" % (name, dot_files(d)))
            if only_a_recovery_file(d):
                said = ("FILES.RA was not written. The unsaved changes are in %s."
                        % os.path.join(d, dot_files(d)[0]))
                if sig != signal.SIGSEGV:  # a crash cannot name itself from its handler
                    said = "zelo: ended by %s; %s" % (name, said)
                screen = pane.wait_text("FILES.RA was not written")
                # Compared without blanks: the pane wraps the line at 80 columns.
                checks.check("".join(said.split()) in "".join(screen.split()),
                             "%s: the shell is told where the changes are" % name, screen)

            pane.run("clear; cd %s && RA=%s %s; echo EXIT\"\"=$?" % (d, d, args.zelo))
            screen = pane.wait_text("Changes that were not saved when")
            rows = screen.split("\n")
            checks.check(re.match(r"\u2502 zelo ended, \d{4}-\d\d-\d\d \d\d:\d\d:\d\d, \u2502$",
                                  rows[12][24:60]) is not None and
                         rows[13][24:60] == "\u2502 load (Y/n) ?" + " " * 21 + "\u2502",
                         "the offer says when the changes were written", screen)
            answer_guarded(pane, answer)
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


def terminal_gone(args, checks):
    """The SSH link drops: the terminal itself goes away under zelo (its tmux server is
    killed), with an edit made. The recovery file must be there afterwards."""
    with sample_board(args, "save-gone") as (d, files, before, pane):
        run_zelo(pane, d, args.zelo)
        press(pane, "IC")
        pane.wait_text(" 1    <empty>")
        zelo = pane.child_pid()
        pane.close()
        end = time.time() + 5
        while os.path.exists("/proc/%d" % zelo) and time.time() < end:
            time.sleep(0.02)
        checks.check(not os.path.exists("/proc/%d" % zelo), "terminal gone: zelo ended")
        checks.check(only_a_recovery_file(d),
                     "terminal gone: the recovery file, nothing else: %s" % dot_files(d))
        checks.check(read(files) == before, "terminal gone: FILES.RA untouched")


def nth_call_on_temp(log, syscall):
    """Which call of syscall (1-based, counting every call of it) is the first one on
    the save's temporary file, in a trace of a whole run."""
    temp_fds, temp_paths, count = set(), set(), 0
    for line in log.splitlines():
        line = re.sub(r"^\d+ +", "", line)
        opened = re.match(r'openat\(.*"(?:[^"]*/)?(\.FILES\.RA\.zelo-[a-z0-9]{12}\.tmp)".* = (\d+)$',
                          line)
        if opened:
            temp_paths.add(opened.group(1))
            temp_fds.add(opened.group(2))
        if not line.startswith(syscall + "("):
            continue
        count += 1
        args = line[len(syscall) + 1:]
        if syscall == "renameat" and any('"%s"' % p in args for p in temp_paths):
            return count
        if syscall != "renameat" and args.split(",")[0].split(")")[0] in temp_fds:
            return count
    return None


def failed_save_then_retry(pane, checks, what, files, before, reason, timeout=5.0):
    """After Y to the save question: the box with the reason, FILES.RA as it was; Enter,
    the edit still there, Esc and Y again."""
    screen = pane.wait_text("Cannot save FILES.RA", timeout)
    checks.check("Cannot save FILES.RA: " + reason in screen, "%s: the box says why" % what,
                 screen)
    checks.check(read(files) == before, "%s: FILES.RA as it was" % what)
    press(pane, "Enter")
    screen = pane.wait_for(lambda s: "Cannot save" not in s, timeout, what="the box closed")
    checks.check(" 1    <empty>" in screen, "%s: the edit is kept" % what, screen)
    press(pane, "Escape")
    pane.wait_text("Changed have been made, Save (Y/n) ?", timeout)
    press(pane, "Y")


def attach_strace(pid, *options):
    """strace attached to a running zelo (and what it starts), once it says so. From the
    save question on, the calls are the save's own, whatever the frames before were."""
    tracer = subprocess.Popen(["strace", "-f", "-p", str(pid)] + list(options),
                              stderr=subprocess.PIPE, text=True)
    line = tracer.stderr.readline()
    if "attached" not in line:
        raise AssertionError("strace did not attach: %r" % line)
    return tracer


def io_errors(args, checks):
    traced = "trace=openat,write,fsync,close,renameat"
    for syscall in ("write", "fsync", "close", "renameat"):
        with sample_board(args, "save-eio-" + syscall) as (d, files, before, pane):
            # A dry run tells which call to fail. LeakSanitizer cannot work under
            # ptrace; the sanitizer build runs this too.
            log = os.path.join(d, "trace")
            run_zelo(pane, d, args.zelo, "ASAN_OPTIONS=detect_leaks=0")
            insert_then_save_question(pane)
            tracer = attach_strace(pane.child_pid(), "-o", log, "-e", traced)
            press(pane, "Y")
            pane.wait_text("EXIT=0", TRACED)
            tracer.wait()
            n = nth_call_on_temp(open(log).read(), syscall)
            os.unlink(log)
            checks.check(n is not None, "%s: found in the dry run" % syscall)
            if n is None:
                continue
            with open(files, "wb") as f:
                f.write(before)

            run_zelo(pane, d, args.zelo, "ASAN_OPTIONS=detect_leaks=0")
            insert_then_save_question(pane)
            tracer = attach_strace(pane.child_pid(), "-o", "/dev/null", "-e", "trace=" + syscall,
                                   "-e", "inject=%s:error=EIO:when=%d" % (syscall, n))
            press(pane, "Y")
            failed_save_then_retry(pane, checks, syscall, files, before, "Disk write error", TRACED)
            pane.wait_text("EXIT=", TRACED)
            tracer.wait()
            check_restored(pane, checks, "%s: the retry" % syscall, 0, " File Areas ")
            checks.check(read(files) == inserted_at_one(before),
                         "%s: the retry writes the edits" % syscall)
            checks.check(dot_files(d) == [], "%s: no temporary left: %s" % (syscall, dot_files(d)))


def file_size_limit(args, checks):
    with sample_board(args, "save-ulimit") as (d, files, before, pane):
        # 1 KB: less than GRIMSTOK.CTL and FILES.RA need. The limit holds for the whole
        # run, so the second try fails alike; No then ends zelo normally.
        pane.run("clear; cd %s && (ulimit -f 1; RA=%s %s); echo EXIT\"\"=$?" % (d, d, args.zelo))
        pane.wait_text(" File Areas ")
        press(pane, "M-f")
        pane.wait_text("Cannot")
        press(pane, "Enter")
        pane.wait_for(lambda s: "Cannot" not in s, what="the Alt-F box closed")
        insert_then_save_question(pane)
        press(pane, "Y")
        failed_save_then_retry(pane, checks, "ulimit -f", files, before, "File too large")
        screen = pane.wait_text("Cannot save FILES.RA")
        checks.check(read(files) == before, "ulimit -f, second try: FILES.RA as it was", screen)
        press(pane, "Enter")
        pane.wait_for(lambda s: "Cannot save" not in s, what="the box closed")
        press(pane, "Escape")
        pane.wait_text("Changed have been made, Save (Y/n) ?")
        press(pane, "N")
        check_restored(pane, checks, "ulimit -f", 0, " File Areas ")


def signals_during_save(args, checks):
    with sample_board(args, "save-signal") as (d, files, before, pane):
        # Every fsync takes 0.4 s: the save is under way long enough to be hit.
        run_zelo(pane, d, args.zelo, "ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null "
                 "-e trace=fsync -e inject=fsync:delay_enter=400000", TRACED)
        tracer = pane.child_pid()
        with open("/proc/%d/task/%d/children" % (tracer, tracer)) as f:
            zelo = int(f.read().split()[0])
        insert_then_save_question(pane, TRACED)
        press(pane, "Y")
        end = time.time() + 5
        while not [n for n in dot_files(d) if n.startswith(".FILES.RA.")] and time.time() < end:
            time.sleep(0.01)
        checks.check(time.time() < end, "the save's temporary file appeared")
        os.kill(zelo, signal.SIGTERM)
        # Apart, so that the kernel does not merge the two into one pending signal;
        # what follows waits for the end and checks nothing blind.
        time.sleep(0.05)
        os.kill(zelo, signal.SIGTERM)  # a second one waits as well
        pane.wait_text("EXIT=", TRACED)
        check_restored(pane, checks, "SIGTERM twice during a save", 128 + signal.SIGTERM,
                       " File Areas ")
        checks.check(read(files) == inserted_at_one(before),
                     "the save finished before the signal ended zelo")
        checks.check(dot_files(d) == [], "saved: no temporary, no recovery file: %s"
                     % dot_files(d))


def main():
    args = parse_args()
    checks = Checks()
    run_parts(args, checks, (changed_on_disk, typed_ahead, recovery, terminal_gone, io_errors,
                             file_size_limit, signals_during_save))
    checks.finish()


if __name__ == "__main__":
    main()
