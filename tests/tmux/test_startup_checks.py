"""zelo's start-up checks in a real terminal: a start-up message is readable in
the shell after exit, with exit code 1 and the terminal given back; without a
terminal, or in one that cannot address the cursor (TERM=dumb, TERM unset), zelo
says so in one line on standard error."""

import os
import pty
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import Checks, Pane, parse_args  # noqa: E402


def check_message(pane, checks, command, message):
    pane.run("clear; echo SHELL-BEFORE; %s; echo EXIT\"\"=$?" % command)
    screen = pane.wait_text("EXIT=")
    lines = [line for line in screen.split("\n") if line.strip()]
    checks.check(message in lines and lines.index(message) + 1 < len(lines)
                 and lines[lines.index(message) + 1] == "EXIT=1",
                 "%s: message then exit code 1" % command, screen)
    checks.check(lines[0] == "SHELL-BEFORE", "%s: the shell's screen is back" % command, screen)
    flags = pane.info("#{alternate_on} #{mouse_any_flag} #{cursor_flag}")
    checks.check(flags == "0 0 1", "%s: terminal given back (%s)" % (command, flags))


def run_on_pty(command, env):
    """Runs command on a pty of its own; returns (exit code, every byte it wrote)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(command[0], command, env)
    out = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.WEXITSTATUS(status), out


def refuses_terminals_without_cursor_addressing(args, checks):
    """TERM=dumb or unset: one line saying why, no escape sequence, exit 1."""
    for term in ("dumb", None):
        env = {k: v for k, v in os.environ.items() if k not in ("TERM", "STY", "TMUX")}
        if term:
            env["TERM"] = term
        env["RA"] = "/nonexistent"
        code, out = run_on_pty([args.zelo], env)
        lines = out.decode("utf-8", "replace").splitlines()
        checks.check(code == 1 and len(lines) == 1 and "full-screen terminal" in lines[0]
                     and b"\x1b" not in out,
                     "TERM=%s: refused in one line without an escape sequence (%d, %r)"
                     % (term, code, out))


def main():
    args = parse_args()
    checks = Checks()
    refuses_terminals_without_cursor_addressing(args, checks)

    result = subprocess.run([args.zelo], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, start_new_session=True)
    lines = result.stderr.splitlines()
    checks.check(result.returncode == 1 and len(lines) == 1,
                 "no terminal: exit 1 and one line on stderr (%d, %r)"
                 % (result.returncode, result.stderr))

    pane = Pane("startup")
    try:
        check_message(pane, checks, "RA= %s" % args.zelo, "Error: RA environment variable not set")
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
