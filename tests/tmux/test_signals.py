"""zelo ended by each signal whose default ends a process: the terminal is given
back first (the saved stty settings exactly, alternate screen left, mouse reporting
off, cursor shown), and the shell sees the signal's own status (128 + its number),
because zelo dies of the signal itself; with unsaved edits the recovery file is
written on the way out. Stopping and continuing still work."""

import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import Checks, Pane, check_restored, parse_args, press  # noqa: E402

SIGNALS = ["TERM", "HUP", "INT", "QUIT", "USR1", "USR2", "ALRM", "XCPU", "VTALRM", "PROF",
           "PIPE", "IO", "PWR", "STKFLT", "RTMIN", "RTMAX"]


def number(name):
    return int(getattr(signal, "SIG" + name))


def gone(pane, pid):
    """Waits until the shell has reaped pid: what is typed before zelo gives the
    terminal back would be flushed with zelo's own input."""
    pane.wait_for(lambda s: not os.path.exists("/proc/%d" % pid), what="pid %d to end" % pid)


def main():
    args = parse_args()
    checks = Checks()
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([args.mksample, d], check=True)
        before, after = os.path.join(d, "stty-before"), os.path.join(d, "stty-after")
        pane = Pane("signals")
        current = None
        try:
            for name in SIGNALS:
                current = name
                # The status is asked for in a second command line: after a death by
                # SIGINT, bash drops the rest of the line, as it does after Ctrl-C.
                pane.run("clear; stty -g >%s; cd %s && RA=%s %s" % (before, d, d, args.zelo))
                pane.wait_text(" File Areas ")
                checks.check(pane.info("#{alternate_on} #{mouse_any_flag}") == "1 1",
                             "SIG%s: zelo running in the alternate screen, mouse on" % name)
                pid = pane.child_pid()
                os.kill(pid, number(name))
                gone(pane, pid)
                pane.run("echo EXIT\"\"=$?; stty -g >%s" % after)
                check_restored(pane, checks, "SIG" + name, 128 + number(name), " File Areas ")
                pane.wait_for(lambda s: os.path.exists(after) and os.path.getsize(after) > 0,
                              what="stty -g after SIG" + name)
                with open(before) as b, open(after) as a:
                    saved, now = b.read(), a.read()
                checks.check(saved == now, "SIG%s: stty settings as before (%r, then %r)"
                             % (name, saved, now))
                os.unlink(after)

            # With unsaved edits each of them writes the recovery file on its way out,
            # as SIGTERM and SIGHUP do; FILES.RA itself stays as it was.
            files = os.path.join(d, "FILES.RA")
            for name in ["USR1", "ALRM", "PIPE", "RTMIN"]:
                current = name + " with an edit"
                with open(files, "rb") as f:
                    loaded = f.read()
                pane.run("clear; cd %s && RA=%s %s" % (d, d, args.zelo))
                pane.wait_text(" File Areas ")
                press(pane, "IC")
                pane.wait_text(" 1    <empty>")
                pid = pane.child_pid()
                os.kill(pid, number(name))
                gone(pane, pid)
                pane.run("echo EXIT\"\"=$?")
                check_restored(pane, checks, "SIG%s with an edit" % name, 128 + number(name),
                               " File Areas ")
                kept = [n for n in os.listdir(d) if n.startswith(".FILES.RA.zelo-")
                        and n.endswith(".recovery")]
                checks.check(len(kept) == 1, "SIG%s: the edits in the recovery file" % name)
                with open(files, "rb") as f:
                    checks.check(f.read() == loaded, "SIG%s: FILES.RA untouched" % name)
                for n in kept:
                    os.unlink(os.path.join(d, n))

            # Job control stays the shell's: Ctrl-Z's signal stops zelo with the shell's
            # screen back, fg brings zelo back in raw mode.
            current = "TSTP"
            pane.run("clear; cd %s && RA=%s %s" % (d, d, args.zelo))
            pane.wait_text(" File Areas ")
            pid = pane.child_pid()
            os.kill(pid, signal.SIGTSTP)
            screen = pane.wait_text("Stopped")
            checks.check(pane.info("#{alternate_on} #{mouse_any_flag}") == "0 0",
                         "stopped: the shell's screen, mouse off", screen)
            pane.run("fg")
            pane.wait_text(" File Areas ")
            checks.check(pane.info("#{alternate_on} #{mouse_any_flag}") == "1 1",
                         "continued: alternate screen and mouse again")
            os.kill(pid, signal.SIGUSR1)
            gone(pane, pid)
            pane.run("echo EXIT\"\"=$?")
            check_restored(pane, checks, "SIGUSR1 after a stop", 128 + signal.SIGUSR1,
                           " File Areas ")
        except AssertionError as e:
            checks.check(False, "SIG%s: %s" % (current, e))
        finally:
            pane.close()
    checks.finish()


if __name__ == "__main__":
    main()
