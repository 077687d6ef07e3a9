"""zelo's command line through the real binary: each option, the RA directory as an
argument beside and instead of RA, and the wrong ones, with exit codes and what goes to
standard output and standard error.

Options are run without any terminal (no controlling tty, stdin from /dev/null), as
from a script or cron. Cases that must reach the start-up checks or the editor run on a
pseudo-terminal of 80 x 25 whose output is read apart from the two pipes, so that the
screen, stdout and stderr can each be checked."""

import argparse
import fcntl
import os
import re
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time

parser = argparse.ArgumentParser()
parser.add_argument("--zelo", required=True)
parser.add_argument("--mksample", required=True)
parser.add_argument("--version", required=True)
args = parser.parse_args()

TRY = "Try 'zelo --help' for more information.\n"
HINT = "Give the RA directory: zelo /path/to/ra, or RA=/path/to/ra zelo"
ENV_NAMES = ["RA", "TERM", "LANG", "LC_ALL", "LC_CTYPE", "NO_COLOR", "COLORTERM", "ESCDELAY",
             "ZELO_UTF8", "ZELO_TERMINAL_PALETTE"]


def environment(changes):
    env = {k: v for k, v in os.environ.items()
           if k not in ("RA", "ZELO_UTF8", "ZELO_TERMINAL_PALETTE", "COLORTERM", "NO_COLOR")}
    env.update({"TERM": "xterm", "LANG": "C.UTF-8"})
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def run_detached(argv, env):
    """No terminal at all: a new session without a controlling tty."""
    result = subprocess.run([args.zelo] + argv, stdin=subprocess.DEVNULL, capture_output=True,
                            env=environment(env), start_new_session=True, timeout=20)
    return result.returncode, result.stdout.decode(), result.stderr.decode(), ""


def run_on_terminal(argv, env, cwd=None):
    """On a pty of its own; once the area list shows, Esc leaves it. Returns the exit
    code, stdout, stderr and all that reached the terminal."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

    def take_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    process = subprocess.Popen([args.zelo] + argv, stdin=slave, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=environment(env), cwd=cwd,
                               preexec_fn=take_terminal)
    os.close(slave)
    screen = b""
    esc_sent = False
    deadline = time.time() + 20
    while time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                data = os.read(master, 65536)
            except OSError:  # the last holder of the terminal has gone
                data = b""
            if not data:
                break
            screen += data
        if not esc_sent and b" File Areas " in screen:
            os.write(master, b"\x1b")
            esc_sent = True
        if process.poll() is not None and not ready:
            break
    else:
        process.kill()
    out, err = process.communicate(timeout=10)
    os.close(master)
    return process.returncode, out.decode(), err.decode(), screen.decode(errors="replace")


def colour_forms(screen):
    """Which forms of colour the SGR sequences on a screen use: "ansi" (30-37, 40-47,
    90-97), "cube" (38;5;n, 48;5;n), "rgb" (38;2;r;g;b)."""
    forms = set()
    for sgr in re.findall(r"\x1b\[([0-9;]*)m", screen):
        values = [int(v) if v else 0 for v in sgr.split(";")]
        k = 0
        while k < len(values):
            if values[k] in (38, 48) and k + 1 < len(values):
                forms.add("cube" if values[k + 1] == 5 else "rgb")
                k += 3 if values[k + 1] == 5 else 5
                continue
            if 30 <= values[k] <= 37 or 40 <= values[k] <= 47 or 90 <= values[k] <= 97:
                forms.add("ansi")
            k += 1
    return forms


def coloured_editor(form):
    return lambda s: " File Areas " in s and colour_forms(s) == {form}


def has(*texts):
    return lambda s: all(t in s for t in texts)


def exactly(text):
    return lambda s: s == text


def usage_error(line):
    return exactly("zelo: %s\n%s" % (line, TRY))


def shown_escaped(start):
    """A usage error quoting an argument with control bytes: they are shown in some
    visible form, and no control byte but the line ends reaches the terminal."""
    return lambda s: (s.startswith("zelo: " + start) and s.endswith("'\n" + TRY)
                      and not any(ord(c) < 32 and c != "\n" or ord(c) == 127 for c in s))


def main():
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        good = os.path.join(scratch, "ra")
        os.mkdir(good)
        subprocess.run([args.mksample, good], check=True, stdout=subprocess.DEVNULL)
        empty = os.path.join(scratch, "empty")
        os.mkdir(empty)
        # A FILES.RA that ends in the middle of its second record: a read error (100)
        # that the editor cannot recover from, reported after the terminal is back.
        broken = os.path.join(scratch, "broken")
        os.mkdir(broken)
        subprocess.run([args.mksample, broken], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(broken, "FILES.RA"), "r+b") as f:
            f.truncate(126 + 50)

        help_text = has("Usage: zelo [OPTION]... [RA-DIRECTORY]", "-u, --utf8",
                        "-p, --terminal-palette", "-h, --help",
                        "-V, --version", "current", "64", "man zelo", *ENV_NAMES)
        version = exactly("zelo %s\n" % args.version)
        nothing = exactly("")
        no_terminal = has("zelo: no terminal")
        editor = has(" File Areas ")
        c_locale = {"LANG": "C", "LC_ALL": None, "LC_CTYPE": None}

        def ascii_editor(screen):  # frames from the line-drawing set, no UTF-8 byte
            # but the é of the probe that asks whether the terminal decodes UTF-8
            # (this pty does not answer).
            probe = "\x1b[2H\u00e9\x1b[6n"
            return editor(screen) and screen.count(probe) == 1 and \
                all(ord(c) < 128 for c in screen.replace(probe, ""))

        # name, argv, environment changes, on a terminal, exit, stdout, stderr, screen
        cases = [
            ("--help", ["--help"], {}, False, 0, help_text, nothing, None),
            ("-h", ["-h"], {}, False, 0, help_text, nothing, None),
            ("shortened long option", ["--he"], {}, False, 0, help_text, nothing, None),
            ("--version", ["--version"], {}, False, 0, version, nothing, None),
            ("-V", ["-V"], {}, False, 0, version, nothing, None),
            ("options grouped", ["-uV"], {}, False, 0, version, nothing, None),
            ("help before a wrong option wins", ["--help", "--bogus"], {}, False, 0, help_text,
             nothing, None),
            ("operands are checked after the options", ["a", "b", "-V"], {}, False, 0, version,
             nothing, None),
            ("unknown short option", ["-x"], {}, False, 64, nothing,
             usage_error("invalid option -- 'x'"), None),
            ("unknown long option", ["--bogus"], {}, False, 64, nothing,
             usage_error("unrecognized option '--bogus'"), None),
            ("a wrong option before --help", ["--bogus", "--help"], {}, False, 64, nothing,
             usage_error("unrecognized option '--bogus'"), None),
            ("an option given a value", ["--version=2"], {}, False, 64, nothing,
             usage_error("option '--version' doesn't allow an argument"), None),
            ("second argument", [good, empty], {}, False, 64, nothing,
             usage_error("extra operand '%s'" % empty), None),
            ("second argument, empty", [good, ""], {}, False, 64, nothing,
             usage_error("extra operand ''"), None),
            ("empty directory argument", [""], {"RA": good}, False, 64, nothing,
             usage_error("the RA directory is empty"), None),
            ("control bytes of an argument are shown escaped", ["a", "\x1b[2J\x07"], {}, False,
             64, nothing, shown_escaped("extra operand '"), None),
            ("no terminal, with a directory", [good], {}, False, 1, nothing, no_terminal, None),
            ("no terminal, -u", ["-u", good], {}, False, 1, nothing, no_terminal, None),
            # From here on a terminal: the start-up checks and the editor.
            ("RA alone", [], {"RA": good}, True, 0, nothing, nothing, editor),
            ("the argument alone", [good], {"RA": None}, True, 0, nothing, nothing, editor),
            ("the argument beside a wrong RA", [good], {"RA": empty}, True, 0, nothing, nothing,
             editor),
            ("a wrong argument beside a good RA", [empty], {"RA": good}, True, 1, nothing,
             exactly("\nError: Cannot open %s\\CONFIG.RA\n" % empty), None),
            ("-- ends the options", ["--", "-V"], {"RA": good}, True, 1, nothing,
             exactly("\nError: Cannot open -V\\CONFIG.RA\n"), None),
            ("a C locale writes no UTF-8", [good], c_locale, True, 0, nothing, nothing,
             ascii_editor),
            ("-u writes UTF-8 in a C locale", ["-u", good], c_locale, True, 0, nothing, nothing,
             has(" File Areas ", "\u2550")),
            # The colours: the fixed 256 where terminfo says 256, the exact VGA ones
            # for truecolor, the terminal's own sixteen when asked for, whatever else.
            ("8-colour TERM: the terminal's colours", [good], {"TERM": "xterm"}, True, 0,
             nothing, nothing, coloured_editor("ansi")),
            ("256-colour TERM: the cube", [good], {"TERM": "xterm-256color"}, True, 0,
             nothing, nothing, coloured_editor("cube")),
            ("GNU screen's 256-colour TERM: the cube", [good], {"TERM": "screen-256color"},
             True, 0, nothing, nothing, coloured_editor("cube")),
            ("truecolor: the VGA colours", [good],
             {"TERM": "xterm-256color", "COLORTERM": "truecolor"}, True, 0, nothing, nothing,
             coloured_editor("rgb")),
            ("-p: the terminal's own colours", ["-p", good],
             {"TERM": "xterm-256color", "COLORTERM": "truecolor"}, True, 0, nothing, nothing,
             coloured_editor("ansi")),
            ("ZELO_TERMINAL_PALETTE=1: the same", [good],
             {"TERM": "xterm-256color", "ZELO_TERMINAL_PALETTE": "1"}, True, 0, nothing,
             nothing, coloured_editor("ansi")),
            ("NO_COLOR over a 256-colour TERM: none", [good],
             {"TERM": "xterm-256color", "NO_COLOR": "1"}, True, 0, nothing, nothing,
             lambda s: " File Areas " in s and not colour_forms(s)),
            ("RA missing: the message, then both ways", [], {"RA": None}, True, 1, nothing,
             exactly("\nError: RA environment variable not set\n%s\n" % HINT), None),
            ("runtime error report on stderr", [broken], {}, True, 100, nothing,
             has("Runtime error 100 at "), None),
        ]
        for name, argv, env, terminal, code, out_ok, err_ok, screen_ok in cases:
            run = run_on_terminal if terminal else run_detached
            got_code, out, err, screen = run(argv, env)
            problems = []
            if got_code != code:
                problems.append("exit %d, not %d" % (got_code, code))
            if not out_ok(out):
                problems.append("stdout %r" % out[:400])
            if not err_ok(err):
                problems.append("stderr %r" % err[:400])
            if screen_ok and not screen_ok(screen):
                problems.append("screen %r" % screen[-400:])
            if problems:
                failures.append("%s (zelo %r): %s" % (name, argv, "; ".join(problems)))
                print("FAIL:", failures[-1], file=sys.stderr)

    if failures:
        print("%d of %d cases failed" % (len(failures), len(cases)), file=sys.stderr)
        sys.exit(1)
    print("all %d cases passed" % len(cases))


if __name__ == "__main__":
    main()
