"""Recovery files through the real binary: two zelo on one board, each ended by a
hang-up, leave one file each; the next start offers both, newest first, and each No
removes its own file only. As an unprivileged user (nobody, from a folder of its own
with a copy of zelo): where the RA directory is not writable the file goes to the
state directory (0700, the file 0600), the shell is told where, and the next start
offers it from there; in a sticky group directory another user's recovery file is
neither offered nor touched."""

import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import (Checks, Pane, needs_root, parse_args, press, read,  # noqa: E402
                       run_parts)

RECOVERY = re.compile(r"\.FILES\.RA\.zelo-[a-z0-9]{12}\.recovery$")
GUARD = 0.8  # the offer takes no key in its first 0.7 s
NOBODY = 65534
DAEMON = 1


def recovery_files(d):
    return sorted(n for n in os.listdir(d) if RECOVERY.match(n))


def wait_gone(pid, timeout=10.0):
    end = time.time() + timeout
    while os.path.exists("/proc/%d" % pid):
        if time.time() > end:
            raise AssertionError("pid %d did not end" % pid)
        time.sleep(0.01)


def hang_up(pane):
    zelo = pane.child_pid()
    os.kill(zelo, signal.SIGHUP)
    wait_gone(zelo)


def offer(pane):
    screen = pane.wait_text("Changes that were not saved when")
    time.sleep(GUARD)
    return screen


def two_runs(args, checks):
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([args.mksample, d], check=True, stdout=subprocess.DEVNULL)
        files = os.path.join(d, "FILES.RA")
        before = read(files)
        first, second, third = Pane("rec-a"), Pane("rec-b"), Pane("rec-c")
        try:
            line = "clear; cd %s && RA=%s %s; echo EXIT\"\"=$?" % (d, d, args.zelo)
            for pane in (first, second):
                pane.run(line)
                pane.wait_text(" File Areas ")
            press(first, "IC")
            first.wait_text(" 1    <empty>")
            press(second, "DC")
            second.wait_text("Are you sure you want to delete")
            press(second, "y")
            second.wait_for(lambda s: "Are you sure" not in s and " 1    New uploads" not in s,
                            what="area 1 deleted")
            hang_up(first)
            time.sleep(0.01)  # so that the second is the newer one
            hang_up(second)
            names = recovery_files(d)
            checks.check(len(names) == 2, "two runs, two recovery files: %s" % os.listdir(d))
            if len(names) != 2:
                return
            newer = max(names, key=lambda n: os.stat(os.path.join(d, n)).st_mtime_ns)
            older = min(names, key=lambda n: os.stat(os.path.join(d, n)).st_mtime_ns)

            third.run(line)
            offer(third)
            press(third, "n")
            third.wait_for(lambda s: recovery_files(d) != names, what="the N acted on")
            checks.check(recovery_files(d) == [older],
                         "N to the newest removes it, and it alone: %s" % recovery_files(d))
            # The next offer is a question of its own: its 0.7 s start when it shows.
            offer(third)
            press(third, "Y")
            screen = third.wait_text(" 1    <empty>")
            checks.check(recovery_files(d) == [older], "Y keeps it until it has served", screen)
            press(third, "Escape")
            third.wait_text("Changed have been made, Save (Y/n) ?")
            press(third, "N")
            third.wait_text("EXIT=0")
            checks.check(recovery_files(d) == [], "the loaded one removed at the end")
            checks.check(read(files) == before, "N to the save: FILES.RA as it was")
        finally:
            for pane in (first, second, third):
                pane.close()


def as_nobody(d, command):
    """A command line that runs command as nobody in d (setpriv and env exec it: the
    shell's child is zelo itself)."""
    return "cd %s && setpriv --reuid=%d --regid=%d --clear-groups env %s" % (d, NOBODY, NOBODY,
                                                                          command)


def unprivileged(args, checks):
    if not needs_root("recovery files: as nobody",
                      "runs zelo as nobody beside another user's files"):
        return
    base = tempfile.mkdtemp()
    try:
        os.chmod(base, 0o755)
        os.mkdir(os.path.join(base, "bin"), 0o755)
        zelo = os.path.join(base, "bin", "zelo")
        shutil.copy(args.zelo, zelo)
        os.chmod(zelo, 0o755)
        state = os.path.join(base, "state")
        os.mkdir(state, 0o700)
        os.chown(state, NOBODY, NOBODY)
        run = "RA=%s XDG_STATE_HOME=%s %s" % ("{d}", state, zelo)

        # The RA directory is root's and not writable for nobody; its files are.
        d = os.path.join(base, "ra")
        os.mkdir(d, 0o755)
        subprocess.run([args.mksample, d], check=True, stdout=subprocess.DEVNULL)
        for name in ("FILES.RA", "CONFIG.RA"):
            os.chmod(os.path.join(d, name), 0o666)
        pane = Pane("rec-nobody")
        try:
            pane.run("clear; " + as_nobody(d, run.format(d=d)) + "; echo EXIT\"\"=$?")
            pane.wait_text(" File Areas ")
            press(pane, "IC")
            pane.wait_text(" 1    <empty>")
            hang_up(pane)
            screen = pane.wait_text("EXIT=")
            kept = os.path.join(state, "zelo")
            names = os.listdir(kept) if os.path.isdir(kept) else []
            checks.check(len(names) == 1 and names[0].endswith(".recovery"),
                         "not writable: the recovery file in the state directory: %s" % names)
            checks.check(recovery_files(d) == [], "nothing beside FILES.RA")
            if names:
                path = os.path.join(kept, names[0])
                checks.check(stat.S_IMODE(os.stat(kept).st_mode) == 0o700, "the state directory 0700")
                checks.check(stat.S_IMODE(os.stat(path).st_mode) == 0o600, "the recovery file 0600")
                checks.check("".join(path.split()) in "".join(screen.split()),
                             "the shell is told where the changes are", screen)
            pane.run("clear; " + as_nobody(d, run.format(d=d)) + "; echo EXIT\"\"=$?")
            offer(pane)
            press(pane, "Y")
            pane.wait_text(" 1    <empty>")
            press(pane, "Escape")
            pane.wait_text("Changed have been made, Save (Y/n) ?")
            press(pane, "N")
            pane.wait_text("EXIT=0")
            checks.check(os.listdir(kept) == [], "offered from the state directory, then removed")
        except AssertionError as e:
            checks.check(False, "not writable: %s" % e)
        finally:
            pane.close()

        # A sticky group directory: another user's recovery file of this board stays his.
        g = os.path.join(base, "group")
        os.mkdir(g)
        subprocess.run([args.mksample, g], check=True, stdout=subprocess.DEVNULL)
        pane = Pane("rec-sticky")
        try:
            pane.run("clear; cd %s && RA=%s %s; echo EXIT\"\"=$?" % (g, g, zelo))
            pane.wait_text(" File Areas ")
            press(pane, "IC")
            pane.wait_text(" 1    <empty>")
            hang_up(pane)
            pane.wait_text("EXIT=")
            theirs = recovery_files(g)
            checks.check(len(theirs) == 1, "the other user's recovery file made: %s" % theirs)
            theirs = os.path.join(g, theirs[0])
            os.chown(theirs, DAEMON, DAEMON)
            was = os.stat(theirs)
            mine = read(theirs)
            os.chown(g, 0, NOBODY)
            os.chmod(g, 0o1770)
            for name in ("FILES.RA", "CONFIG.RA"):
                os.chown(os.path.join(g, name), 0, NOBODY)
                os.chmod(os.path.join(g, name), 0o660)

            pane.run("clear; " + as_nobody(g, run.format(d=g)) + "; echo EXIT\"\"=$?")
            screen = pane.wait_text(" File Areas ")
            checks.check("Changes that were not saved" not in screen,
                         "sticky: another user's file is not offered", screen)
            press(pane, "DC")
            pane.wait_text("Are you sure you want to delete")
            press(pane, "y")
            pane.wait_for(lambda s: "Are you sure" not in s, what="area 1 deleted")
            hang_up(pane)
            pane.wait_text("EXIT=")
            ours = [n for n in recovery_files(g) if os.stat(os.path.join(g, n)).st_uid == NOBODY]
            kept = os.path.join(state, "zelo")
            inState = os.listdir(kept) if os.path.isdir(kept) else []
            checks.check(len(ours) + len(inState) == 1,
                         "sticky: nobody's own recovery file written: %s, %s" % (ours, inState))
            for n in ours:
                checks.check(stat.S_IMODE(os.stat(os.path.join(g, n)).st_mode) == 0o600,
                             "sticky: 0600")

            pane.run("clear; " + as_nobody(g, run.format(d=g)) + "; echo EXIT\"\"=$?")
            offer(pane)
            press(pane, "n")
            screen = pane.wait_text(" File Areas ")
            checks.check("Changes that were not saved" not in screen and
                         " 1    New uploads" in screen,
                         "sticky: only nobody's own file offered, N removed it", screen)
            press(pane, "Escape")
            pane.wait_text("EXIT=0")
            now = os.stat(theirs)
            checks.check((now.st_ino, now.st_uid, now.st_mtime_ns) ==
                         (was.st_ino, was.st_uid, was.st_mtime_ns) and read(theirs) == mine,
                         "sticky: the other user's file untouched")
            left = [n for n in recovery_files(g) if os.path.join(g, n) != theirs]
            checks.check(left == [] and (not os.path.isdir(kept) or os.listdir(kept) == []),
                         "sticky: nobody's file removed by the N: %s" % left)
        except AssertionError as e:
            checks.check(False, "sticky: %s" % e)
        finally:
            pane.close()
    finally:
        subprocess.run(["rm", "-rf", base])


def main():
    args = parse_args()
    checks = Checks()
    run_parts(args, checks, (two_runs, unprivileged))
    checks.finish()


if __name__ == "__main__":
    main()
