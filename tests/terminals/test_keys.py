"""Keys and mouse in real terminals: every key of the list's and the form's tables as
each terminal sends it (st's Ins and Del, PuTTY's function keys and keypad), the Alt
keys of the list (sort order checked in the saved FILES.RA, GRIMSTOK.CTL written, the
request prompt), keys that arrive at once all taken in order, Esc in the form acting
once, a double click, a click during a field input and during a prompt, the wheel
and pointer motion moving the bar a row for a row."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminals import (KEYBOARD_ONLY, KINDS, MENU_ON_RIGHT_BUTTON, NO_MOTION,  # noqa: E402
                       WHEEL_REPORTS, Matrix, area_names)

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


def top_area(screen):
    number = screen.text(4)[4:8].strip()
    return int(number) if number.isdigit() else None


def wait_page(term, top, line):
    return term.wait_for(lambda s: top_area(s) == top and bar_line(s) == line,
                         what="the page from area %d, the bar on line %d" % (top, line))


def list_keys(term, checks):
    """Every key of the README's table for the list, as this terminal sends it."""
    first = area_names(os.path.join(term.ra, "FILES.RA"))[0]
    wait_list(term)
    for key, top, line in [("Down", 1, 2), ("ctrl+x", 1, 3), ("Up", 1, 2), ("ctrl+e", 1, 1),
                           ("End", 1, 17), ("End", 184, 17), ("Home", 184, 1), ("Home", 1, 1),
                           ("Next", 1, 17), ("Next", 18, 17), ("Prior", 18, 1),
                           ("Prior", 1, 1)]:
        term.key(key)
        wait_page(term, top, line)
    # Cut and paste, both ways: the status line shows the buffer, the area comes back.
    for cut, paste in [("Tab", "Right"), ("Left", "ctrl+o")]:
        term.key(cut)
        term.wait_text("In buffer: " + first)
        term.key(paste)
        term.wait_for(lambda s: "In buffer" not in s.dump() and first in s.text(4),
                      what="%s then %s: area 1 back" % (cut, paste))
    # Insert an empty area, delete it (an empty one goes without a question); delete a
    # named one after Y.
    second = area_names(os.path.join(term.ra, "FILES.RA"))[1]
    for insert, delete in [("Insert", "Delete"), ("ctrl+y", "ctrl+g")]:
        term.key(insert)
        term.wait_for(lambda s: "<empty>" in s.text(4), what="%s: an empty area 1" % insert)
        term.key(delete)
        term.wait_for(lambda s: first in s.text(4), what="%s: area 1 back" % delete)
    term.key("Delete")
    term.wait_text("area number 1 ? (Y/n)")
    term.key("y")
    term.wait_for(lambda s: second in s.text(4) and "Y/n" not in s.dump(),
                  what="Del and Y: area 2 moved up")
    # The help by F1 and by the right button; Esc leaves it.
    for show in ("F1",) if term.kind in KEYBOARD_ONLY + MENU_ON_RIGHT_BUTTON else \
            ("F1", "right button"):
        if show == "F1":
            term.key("F1")
        else:
            term.click(20, 10, button=3)
        term.wait_text("Sort areas ascending")
        term.key("Escape")
        wait_list(term)
        term.wait_for(lambda s: "Sort areas ascending" not in s.dump(), what="the help left")
    # GNU screen keeps Ctrl-A as its command key; Ctrl-A a sends it on.
    term.key(*(["ctrl+a", "a"] if term.kind == "screen" else ["ctrl+a"]))
    term.wait_text(" File area ")
    term.key("Escape")
    wait_list(term)
    term.key("F10")
    term.wait_text("Save (Y/n)")
    term.key("n")
    status = term.wait_exit()
    checks.check(status == "EXIT=0", "F10 and No: ended with 0: %s" % status)


# Where each field's label is (column, row), in field order: Name, Path, the three
# options, then the three security columns (level and four flag sets each).
FORM_LABELS = [(11, 8), (11, 9), (11, 11), (11, 12), (11, 13)] + \
    [(column, row) for column in (11, 32, 55) for row in range(15, 20)]


def current_field(screen):
    """The number (1-20) of the form's current field, or None."""
    fields = [n for n, place in enumerate(FORM_LABELS, 1) if current_field_label(screen, *place)]
    return fields[0] if len(fields) == 1 else None


def wait_field(term, field, what):
    return term.wait_for(lambda s: current_field(s) == field,
                         what="%s: field %d is the current field" % (what, field))


def form_keys(term, checks):
    """Every key of the form's table and of the line input, as this terminal sends
    them, and the keypad's letters; the bytes saved show that the toggles and the flag
    acted once each."""
    path = os.path.join(term.ra, "FILES.RA")
    with open(path, "rb") as f:
        was = f.read(126)
    wait_list(term)
    term.key("Return")
    term.wait_text(" File area 1 ")
    wait_field(term, 1, "the form opened")
    # The field keys, wrapping at both ends; Left and Right jump a grid column.
    for key, field in [("Down", 2), ("Up", 1), ("Up", 20), ("Down", 1), ("End", 20),
                       ("Home", 1), ("Next", 20), ("Prior", 1), ("Down", 2), ("Down", 3),
                       ("Down", 4), ("Down", 5), ("Down", 6), ("Right", 11), ("Right", 16),
                       ("Left", 11), ("Left", 6), ("Left", 1)]:
        term.key(key)
        wait_field(term, field, key)
    # The Name input: Ctrl-Y empties it, F3 brings the text back, Enter keeps it; Esc
    # leaves it as it was.
    for leave in ("F3", "Escape"):
        term.key("Return")
        term.wait_for(lambda s: s.bg_at(29, 7) == 42, what="the Name input")
        term.key("ctrl+y")
        term.type("Typed")
        term.wait_for(lambda s: s.text(7)[29:35] == "Typed ", what="the Name input: Typed")
        term.key(leave)
        if leave == "F3":
            term.wait_for(lambda s: s.text(7)[29:41] == "New uploads ",
                          what="F3: the name back")
            term.key("Return")
        term.wait_for(lambda s: s.bg_at(29, 7) != 42 and s.text(7)[29:41] == "New uploads ",
                      what="%s: the input ended, the name as it was" % leave)
    # The keypad's / * - + are letters (PuTTY sends F1-F4 for Num Lock and them in the
    # keypad's application mode, which zelo does not ask for).
    term.key("Return")
    term.wait_for(lambda s: s.bg_at(29, 7) == 42, what="the Name input")
    term.key("ctrl+y", "Num_Lock", "KP_Divide", "KP_Multiply", "KP_Subtract", "KP_Add",
             "Return")
    term.wait_for(lambda s: s.bg_at(29, 7) != 42 and s.text(7)[29:34] == "/*-+ ",
                  what="the keypad's letters as the name")
    # Enter toggles an option and opens the flags editor.
    term.key("Down", "Down")
    wait_field(term, 3, "New files")
    term.key("Return")
    term.wait_for(lambda s: s.text(10)[29:33] != was_yes_no(was), what="Enter: New files toggled")
    term.key("Down", "Down", "Down", "Down")   # to the download A flag
    wait_field(term, 7, "the download A flag")
    term.key("Return")
    term.wait_text(" Flags ")
    term.key("Down", "Down", "Return")
    term.wait_text("#3 :  \u25a0")
    term.key("Escape")
    term.wait_for(lambda s: " Flags " not in s.dump(), what="the flags editor closed")
    term.key("F10")
    wait_list(term)
    quit_saving(term, checks)
    with open(path, "rb") as f:
        saved = f.read(126)
    checks.check(saved[31] == was[31] ^ 0x01, "New files toggled once: %02x" % saved[31])
    checks.check(saved[116] == was[116] ^ 0x04, "download A flag 3 toggled once")
    checks.check(saved[:5] == b"\x04/*-+", "the keypad's name stored: %r" % saved[:5])


def was_yes_no(record):
    return "Yes " if record[31] & 1 else "No  "


def bar_area(screen):
    top, line = top_area(screen), bar_line(screen)
    return top + line - 1 if top and line else None


def bursts(term, checks):
    """Keys that arrive together all count, in order: 60 Downs pressed at once move the
    bar 60 areas, and a 30-letter name typed at once is stored whole."""
    wait_list(term)
    term.burst(*["Down"] * 60)
    term.wait_for(lambda s: bar_area(s) == 61, what="60 Downs: the bar on area 61")
    term.key("Return")
    term.wait_text(" File area 61 ")
    term.key("Return")
    term.wait_for(lambda s: s.bg_at(29, 7) == 42, what="the Name input")
    term.key("ctrl+y")
    name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"
    term.type(name, delay_ms=0)
    term.wait_for(lambda s: s.text(7)[29:59] == name, what="the whole name in the input")
    term.key("Return", "Escape")
    wait_list(term)
    quit_saving(term, checks)
    saved = area_names(os.path.join(term.ra, "FILES.RA"))
    checks.check(saved[60] == name, "the name stored whole on area 61: %r" % saved[60])


def alt_given_back(term, checks):
    """metaSendsEscape is put back as it was: xterm's default sends Alt-A as the
    letter with the eighth bit (UTF-8 "\u00e1") again, the resource setting as ESC a."""
    term.start(keys_after=True)
    wait_list(term)
    term.key("Escape")
    term.wait_exit()
    term.wait_keys_recorder()
    term.key("alt+a", "q")
    sent = term.keys_typed_after()
    want = b"\x1ba" if term.kind == "xterm-meta" else "\u00e1".encode()
    checks.check(sent == want, "after zelo Alt-A sends %r (want %r)" % (sent, want))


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


def typed_letters(term, checks):
    """Letters beyond ASCII typed into a field arrive as the code page's: UTF-8 in a
    UTF-8 locale, the 8-bit charset in the C locale."""
    wait_list(term)
    term.key("Return")
    term.wait_text(" File area ")
    term.key("Return")
    term.wait_for(lambda s: s.bg_at(29, 7) == 42, what="the Name input")
    term.key("ctrl+y")
    for letters in ("Caf", "\u00e9", " ", "\u00fc", "ber"):
        term.until_sent(lambda: term.type(letters), repr(letters))
    term.key("Return")
    term.wait_for(lambda s: s.bg_at(29, 7) != 42, what="the input ended")
    term.key("Escape")
    wait_list(term)
    quit_saving(term, checks)
    saved = area_names(os.path.join(term.ra, "FILES.RA"))
    checks.check(saved[0] == "Caf\u00e9 \u00fcber", "the typed name was stored: %r" % saved[0])


def moved(term, column, row):
    """Moves the pointer and waits for its report (GTK merges moves that come too
    quickly for it into one, the first of which tells only where the pointer is)."""
    before = len(term.sent())
    if term.move(column, row) and term.kind not in NO_MOTION:
        term.wait_sent(before, "the pointer moved to row %d" % row)


def wheel_and_motion(term, checks):
    wait_list(term)
    moved(term, 20, 5)
    if term.kind in NO_MOTION:
        term.key("Down", "Down")   # where the motion would have put it
    else:
        # Six rows down one at a time, then four up in one jump: the bar follows row
        # for row.
        for row in range(6, 12):
            moved(term, 20, row)
        wait_bar(term, 7)
        moved(term, 20, 7)
    wait_bar(term, 3)
    # A row for each report of the wheel.
    step = WHEEL_REPORTS.get(term.kind, 1)
    term.wheel(down=True, repeat=3)
    wait_bar(term, 3 + 3 * step)
    term.wheel(down=False, repeat=1)
    wait_bar(term, 3 + 2 * step)
    term.key("Escape")
    term.wait_exit()


if __name__ == "__main__":
    (Matrix(__doc__)
     .case(list_keys, KINDS + KEYBOARD_ONLY)
     .case(form_keys, KINDS + KEYBOARD_ONLY)
     .case(alt_keys, KINDS + KEYBOARD_ONLY)
     .case(bursts, KINDS + KEYBOARD_ONLY)
     .case(alt_given_back, ["xterm", "xterm-meta"], start=False)
     .case(esc_in_form, KINDS + KEYBOARD_ONLY)
     .case(double_click, KINDS)
     .case(click_during_input, KINDS)
     .case(wheel_and_motion, KINDS)
     .case(typed_letters, KINDS + KEYBOARD_ONLY)
     # rxvt-unicode cannot send a letter beyond ASCII in the C locale at all.
     .case(typed_letters, ["xterm"], env={"LANG": "C"})
     .run())
