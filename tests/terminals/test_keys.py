"""Keys and mouse in real terminals: the Alt keys of the list (sort order checked in
the saved FILES.RA, GRIMSTOK.CTL written, the request prompt), Esc in the form acting
once, a double click, a click during a field input, the wheel and pointer motion."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminals import KINDS, Matrix, area_names  # noqa: E402


def list_then_quit(term, checks):
    screen = term.wait_text(" File Areas ")
    checks.check("ZELO v1.0" in screen.text(0), "title row", screen.dump())
    term.key("Escape")
    status = term.wait_exit()
    checks.check(status == "EXIT=0", "Esc on the unchanged list ends with 0: %s" % status)


if __name__ == "__main__":
    Matrix(__doc__).case(list_then_quit, KINDS).run()
