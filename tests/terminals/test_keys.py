"""Keys and mouse in real terminals: the Alt keys of the list (sort order checked in
the saved FILES.RA, GRIMSTOK.CTL written, the request prompt), Esc in the form acting
once, a double click, a click during a field input and during a prompt, the wheel
and pointer motion moving the bar a row for a row."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminals import KINDS, Matrix, area_names  # noqa: E402

BAR = 47        # the bar's background: PC light grey
SELECTED = 47   # a form label's background when it is the current field


def bar_line(screen):
    """The page line (1..17) the bar stands on, or None."""
    for line in range(1, 18):
        if screen.bg_at(3, line + 3) == BAR:
            return line
    return None


def wait_bar(term, line):
    return term.wait_for(lambda s: bar_line(s) == line, what="the bar on line %d" % line)


def first_name(screen):
    """The name on the first page line."""
    return screen.text(4)[3:40][6:].rstrip()


def cp437(name):
    return name.encode("cp437")


def current_field_label(screen, column, row):
    return screen.bg_at(column - 1, row - 1) == SELECTED


def wait_list(term):
    return term.wait_for(lambda s: " File Areas " in s.dump() and " File area " not in s.dump()
                         and bar_line(s) is not None, what="the area list")


def quit_saving(term, checks):
    term.key("Escape")
    term.wait_text("Save (Y/n)")
    term.key("y")
    status = term.wait_exit()
    checks.check(status == "EXIT=0", "saved and ended with 0: %s" % status)


def alt_keys(term, checks):
    names = [n for n in area_names(os.path.join(term.ra, "FILES.RA")) if n]
    wait_list(term)
    # Alt-D sorts descending, Alt-A ascending: the first page line shows it.
    term.key("alt+d")
    term.wait_for(lambda s: first_name(s) == max(names, key=cp437),
                  what="Alt-D: the largest name first")
    term.key("alt+a")
    term.wait_for(lambda s: first_name(s) == min(names, key=cp437),
                  what="Alt-A: the smallest name first")
    # Alt-F writes GRIMSTOK.CTL beside the areas (the working directory).
    term.key("alt+f")
    term.wait_text("GRIMSTOK.CTL created")
    checks.check(os.path.exists(os.path.join(term.ra, "GRIMSTOK.CTL")), "GRIMSTOK.CTL written")
    term.key("Return")
    wait_list(term)
    # Alt-R asks for the request file's name; Esc there leaves it.
    term.key("alt+r")
    term.wait_text("FDREQ FILE, filename")
    term.key("Escape")
    term.wait_for(lambda s: "FDREQ FILE" not in s.dump(), what="the prompt closed")
    quit_saving(term, checks)
    saved = area_names(os.path.join(term.ra, "FILES.RA"))[:200]
    filled = [n for n in saved if n]
    checks.check(filled == sorted(names, key=cp437) and saved[:len(filled)] == filled,
                 "FILES.RA saved in ascending order: %r" % saved[:8])


def esc_in_form(term, checks):
    wait_list(term)
    term.key("Return")
    term.wait_text(" File area ")
    term.key("Escape")
    wait_list(term)
    # Once: the list is still there and takes keys; one more Esc ends it.
    term.key("Down")
    wait_bar(term, 2)
    checks.check(term.running(), "Esc in the form closed the form only")
    term.key("Escape")
    status = term.wait_exit()
    checks.check(status == "EXIT=0", "Esc on the list ended it without a question: %s" % status)


def double_click(term, checks):
    wait_list(term)
    term.move(10, 7)           # the pointer comes in: where it is, not a move
    term.click(10, 7, repeat=2)
    term.wait_text(" File area ")
    # The form is on field 1 and not editing it: Down goes to Path.
    term.key("Down")
    term.wait_for(lambda s: current_field_label(s, 11, 9), what="Down: Path is the current field")
    term.key("Escape")
    wait_list(term)
    term.key("Escape")
    status = term.wait_exit()
    checks.check(status == "EXIT=0", "nothing changed, no question: %s" % status)


def click_during_input(term, checks):
    wait_list(term)
    term.move(10, 7)
    term.key("Return")
    term.wait_text(" File area ")
    term.key("Return")          # the Name input
    term.wait_for(lambda s: s.bg_at(29, 7) == 42, what="the Name input")
    term.click(10, 7)           # not asked for: not replayed after the input
    term.key("ctrl+y")
    term.type("Clicked")
    term.key("Return")
    term.wait_for(lambda s: s.bg_at(29, 7) != 42, what="the input ended")
    term.key("Down")
    term.wait_for(lambda s: current_field_label(s, 11, 9), what="Down: Path is the current field")
    term.key("Escape")
    wait_list(term)
    # A click during the request-name prompt, then Esc: no form opens.
    term.key("alt+r")
    term.wait_text("FDREQ FILE, filename")
    term.click(10, 7)
    term.key("Escape")
    term.wait_for(lambda s: "FDREQ FILE" not in s.dump(), what="the prompt closed")
    term.key("Down")
    wait_bar(term, 2)
    checks.check(" File area " not in term.dump(), "no form after the prompt", term.dump())
    quit_saving(term, checks)
    saved = area_names(os.path.join(term.ra, "FILES.RA"))
    checks.check(saved[0] == "Clicked", "the typed name was stored: %r" % saved[0])


def wheel_and_motion(term, checks):
    wait_list(term)
    term.move(20, 5)
    # Six rows down one at a time, then four up in one jump: the bar follows row for row.
    for row in range(6, 12):
        term.move(20, row)
    wait_bar(term, 7)
    term.move(20, 7)
    wait_bar(term, 3)
    term.wheel(down=True, repeat=3)
    wait_bar(term, 6)
    term.wheel(down=False, repeat=1)
    wait_bar(term, 5)
    term.key("Escape")
    term.wait_exit()


if __name__ == "__main__":
    (Matrix(__doc__)
     .case(alt_keys, KINDS)
     .case(esc_in_form, KINDS)
     .case(double_click, KINDS)
     .case(click_during_input, KINDS)
     .case(wheel_and_motion, KINDS)
     .run())
