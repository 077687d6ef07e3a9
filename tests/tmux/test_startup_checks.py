"""zelo's start-up checks in a real terminal: a start-up message is readable in
the shell after exit, with exit code 1 and the terminal given back; without a
terminal zelo says so in one line on standard error."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import Checks, Pane, parse_args  # noqa: E402


def check_message(pane, checks, command, *message):
    pane.run("clear; echo SHELL-BEFORE; %s; echo EXIT\"\"=$?" % command)
    screen = pane.wait_text("EXIT=")
    lines = [line for line in screen.split("\n") if line.strip()]
    end = lines.index("EXIT=1") + 1 if "EXIT=1" in lines else len(lines)
    checks.check(lines[end - len(message) - 1:end] == list(message) + ["EXIT=1"],
                 "%s: message then exit code 1" % command, screen)
    checks.check(lines[0] == "SHELL-BEFORE", "%s: the shell's screen is back" % command, screen)
    flags = pane.info("#{alternate_on} #{mouse_any_flag} #{cursor_flag}")
    checks.check(flags == "0 0 1", "%s: terminal given back (%s)" % (command, flags))


def main():
    args = parse_args()
    checks = Checks()

    result = subprocess.run([args.zelo], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, start_new_session=True)
    lines = result.stderr.splitlines()
    checks.check(result.returncode == 1 and len(lines) == 1,
                 "no terminal: exit 1 and one line on stderr (%d, %r)"
                 % (result.returncode, result.stderr))

    pane = Pane("startup")
    try:
        check_message(pane, checks, "RA= %s" % args.zelo, "Error: RA environment variable not set",
                      "Give the RA directory: zelo /path/to/ra, or RA=/path/to/ra zelo")
        with tempfile.TemporaryDirectory() as empty:
            check_message(pane, checks, "RA=%s %s" % (empty, args.zelo),
                          "Error: Cannot open %s\\CONFIG.RA" % empty)  # paths are built as on DOS
    except AssertionError as e:
        checks.check(False, str(e))
    finally:
        pane.close()
    checks.finish()


if __name__ == "__main__":
    main()
