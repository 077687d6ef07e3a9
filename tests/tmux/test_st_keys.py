"""st's own key forms through the real binary on a pty: where TERM names st, Ins
(ESC [4h) inserts an area and Del (ESC [P) asks to delete one; with any other TERM
ESC [P is F1, the help."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import Checks, parse_args  # noqa: E402
from test_typeahead import PtyScreen  # noqa: E402

CASES = [
    # (TERM, the key's bytes, what the screen then shows, the key that leaves it)
    ("st-256color", b"\x1b[P", "Are you sure you want to delete", b"n"),
    ("st", b"\x1b[P", "Are you sure you want to delete", b"n"),
    ("st-256color", b"\x1b[4h", " 1    <empty>", None),
    ("xterm-256color", b"\x1b[P", "HELP SCREEN", b"\x1b"),
]


def main():
    args = parse_args()
    checks = Checks()
    for term, key, shown, leave in CASES:
        what = "TERM=%s, %r" % (term, key)
        with tempfile.TemporaryDirectory() as d:
            subprocess.run([args.mksample, d], check=True, stdout=subprocess.DEVNULL)
            p = PtyScreen(args.zelo, d, {"TERM": term})
            try:
                p.wait_for(lambda s: s.bar() == 1, "the list")
                p.write(key)
                p.wait_for(lambda s: shown in s.text(), repr(shown))
                if leave is not None:
                    p.write(leave)
                    p.wait_for(lambda s: shown not in s.text() and s.bar() == 1,
                               "the list again")
                p.escape()
                if leave is None:  # the insert is a change: the save question, No
                    p.wait_for(lambda s: "Save (Y/n)" in s.text(), "the save question")
                    p.write(b"n")
                code = p.finish()
                checks.check(code == 0, "%s: exit code %r" % (what, code))
            except AssertionError as e:
                checks.check(False, "%s: %s" % (what, e))
                p.tty.close()
    checks.finish()


if __name__ == "__main__":
    main()
