"""Unsaved edits survive whatever order the termination signals come in: two of them
back to back (a service manager's SIGTERM then SIGHUP, and the other pairs), and a
stopped zelo whose terminal goes away (the shell sends SIGHUP and SIGCONT, the kernel
another SIGHUP to the orphaned group). Each time the recovery file is written and zelo
ends as the first signal does. Only when that write hangs for more than 2 s does a
further signal end zelo at once; FILES.RA is never touched."""

import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import (Checks, Pane, parse_args, press, read, run_parts,  # noqa: E402
                       sample_board)

PAIRS = [("TERM", "HUP"), ("HUP", "TERM"), ("INT", "TERM"), ("TERM", "TERM")]
RUNS = 20
APART_RUNS = 5
STOPPED_RUNS = 5
# Under strace the sanitizer build starts and ends slowly, the more so on a busy machine.
TRACED = 30.0


def number(name):
    return int(getattr(signal, "SIG" + name))


def recovery_files(d):
    return sorted(n for n in os.listdir(d)
                  if n.startswith(".FILES.RA.") and n.endswith(".recovery"))


def remove_dot_files(d):
    for n in os.listdir(d):
        if n.startswith("."):
            os.unlink(os.path.join(d, n))


def wait_gone(pid, timeout=10.0, what="zelo to end"):
    end = time.time() + timeout
    while os.path.exists("/proc/%d" % pid):
        if time.time() > end:
            raise AssertionError("timed out waiting for %s (pid %d)" % (what, pid))
        time.sleep(0.01)


def edit(pane):
    """One unsaved edit: an empty area inserted at the top."""
    pane.wait_text(" File Areas ")
    press(pane, "IC")
    pane.wait_text(" 1    <empty>")


def signal_pairs(args, checks):
    """Each pair back to back, RUNS times: both are often pending before zelo runs, and
    then the kernel hands them over lower number first, so either may count as the
    first. Then APART_RUNS times with the second 5 ms later (while the recovery file
    is being written, or after zelo ended): the first one decides."""
    with sample_board(args, "orders") as (d, files, before, pane):
        for first, second in PAIRS:
            for gap, runs in ((0, RUNS), (0.005, APART_RUNS)):
                what = "SIG%s+SIG%s%s" % (first, second, " 5 ms apart" if gap else "")
                kept, statuses = 0, set()
                for run in range(runs):
                    # The status in a second command line: after a death by SIGINT,
                    # bash drops the rest of the line.
                    pane.run("clear; cd %s && RA=%s %s" % (d, d, args.zelo))
                    edit(pane)
                    zelo = pane.child_pid()
                    os.kill(zelo, number(first))
                    if gap:
                        time.sleep(gap)
                    try:
                        os.kill(zelo, number(second))
                    except ProcessLookupError:
                        pass  # already written and gone: the first one decided

                    wait_gone(zelo)
                    pane.run("echo EXIT\"\"=$?")
                    screen = pane.wait_text("EXIT=")
                    statuses.add(int(screen.split("EXIT=")[1].split()[0]))
                    if len(recovery_files(d)) == 1:
                        kept += 1
                    checks.check(read(files) == before,
                                 "%s run %d: FILES.RA untouched" % (what, run))
                    remove_dot_files(d)
                checks.check(kept == runs, "%s: the recovery file in %d of %d runs"
                             % (what, kept, runs))
                allowed = {128 + number(first)}
                if not gap:
                    allowed.add(128 + number(second))
                checks.check(statuses <= allowed, "%s: zelo ends as the signal taken first "
                             "does (%s): %s" % (what, sorted(allowed), sorted(statuses)))


def stopped_then_terminal_gone(args, checks):
    """Stopped by SIGTSTP (Ctrl-Z's signal) or SIGSTOP, then the terminal goes: its tmux
    server is killed, as when the SSH link under it drops."""
    for stop in ("TSTP", "STOP"):
        kept = 0
        for run in range(STOPPED_RUNS):
            with tempfile.TemporaryDirectory() as d:
                subprocess.run([args.mksample, d], check=True)
                files = os.path.join(d, "FILES.RA")
                before = read(files)
                pane = Pane("stopped")
                try:
                    pane.run("clear; cd %s && RA=%s %s" % (d, d, args.zelo))
                    edit(pane)
                    zelo = pane.child_pid()
                    os.kill(zelo, number(stop))
                    pane.wait_text("Stopped")
                finally:
                    pane.close()
                wait_gone(zelo)
                if len(recovery_files(d)) == 1:
                    kept += 1
                checks.check(read(files) == before, "SIG%s run %d: FILES.RA untouched"
                             % (stop, run))
        checks.check(kept == STOPPED_RUNS, "stopped by SIG%s, terminal gone: the recovery file "
                     "in %d of %d runs" % (stop, kept, STOPPED_RUNS))


def slow_recovery_write(args, checks):
    """Every fsync takes 3 s (a disk that hangs). Alone, SIGTERM still gets the edits
    written, late. With a SIGHUP 2.3 s after it, zelo ends at once when the call it
    hangs in comes back, before the recovery file takes its name."""
    delay = 3.0
    for second in (None, "HUP"):
        what = "slow write, SIGTERM" + (" then SIG" + second if second else " alone")
        with tempfile.TemporaryDirectory() as d:
            subprocess.run([args.mksample, d], check=True)
            files = os.path.join(d, "FILES.RA")
            before = read(files)
            pane = Pane("slow")
            try:
                pane.run("clear; cd %s && RA=%s ASAN_OPTIONS=detect_leaks=0 strace -f "
                         "-o /dev/null -e trace=fsync -e inject=fsync:delay_enter=%d %s; "
                         "echo EXIT\"\"=$?" % (d, d, int(delay * 1000000), args.zelo))
                pane.wait_text(" File Areas ", TRACED)
                press(pane, "IC")
                pane.wait_text(" 1    <empty>", TRACED)
                tracer = pane.child_pid()
                with open("/proc/%d/task/%d/children" % (tracer, tracer)) as f:
                    zelo = int(f.read().split()[0])
                started = time.time()
                os.kill(zelo, signal.SIGTERM)
                if second:
                    # The watchdog's 2 s are the point here: the pause is what is tested.
                    time.sleep(2.3)
                    os.kill(zelo, number(second))
                screen = pane.wait_text("EXIT=", TRACED)
                took = time.time() - started
            finally:
                pane.close()
            checks.check(read(files) == before, "%s: FILES.RA whole and old" % what)
            if second:
                checks.check("EXIT=%d" % (128 + number(second)) in screen,
                             "%s: ended by the second signal" % what, screen)
                checks.check(recovery_files(d) == [],
                             "%s: ended before the recovery file's rename: %s"
                             % (what, os.listdir(d)))
                checks.check(took < 2 * delay,
                             "%s: ended when the hung call came back (%.1f s)" % (what, took))
            else:
                checks.check("EXIT=%d" % (128 + signal.SIGTERM) in screen,
                             "%s: ended as SIGTERM does" % what, screen)
                checks.check(len(recovery_files(d)) == 1,
                             "%s: the recovery file written: %s" % (what, os.listdir(d)))


def main():
    args = parse_args()
    checks = Checks()
    run_parts(args, checks, (signal_pairs, stopped_then_terminal_gone, slow_recovery_write))
    checks.finish()


if __name__ == "__main__":
    main()
