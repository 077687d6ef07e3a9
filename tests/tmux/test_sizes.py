"""zelo in terminals of other sizes and without an alternate screen: at 80 x 24 the
list, the form, the help slide and the mouse work with the rule row left out; below
80 x 24 the notice swallows keys (a blind Del then y deletes nothing) and Ctrl-C
quits after a question without touching FILES.RA, keeping unsaved edits in the
recovery file; without an alternate screen the end screen stays and the shell goes
on below it."""

import glob
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import (Checks, bar_area, parse_args, press, read, sample_case,  # noqa: E402
                       start_zelo)

RULE = "\u2500" * 80
DOUBLE = "\u2550" * 80


def sgr(button, column, row, release=False):
    return ("\x1b[<%d;%d;%d%s" % (button, column, row, "m" if release else "M")).encode()


def at_80x24(args, checks):
    with sample_case(args, checks, "sizes-24", rows=24) as (pane, d):
        screen = start_zelo(pane, args.zelo, d)
        rows = screen.split("\n")
        checks.check(rows[1] == DOUBLE and RULE not in screen,
                     "80 x 24: the double line on row 2, no rule row", screen)
        checks.check(rows[21][2] == "\u2558" and rows[22][4:43] == "\u2592" * 39,
                     "80 x 24: list frame and shadow rows as on 80 x 25", screen)
        checks.check(rows[23].startswith("Press F1 for help"),
                     "80 x 24: the status line is the last row", screen)
        # The form opens and shows its whole window.
        press(pane, "Down", "Enter")
        screen = pane.wait_text(" File area 2")
        rows = screen.split("\n")
        checks.check(rows[20][9] == "\u2558" and rows[21][74:76] == "\u2592\u2592",
                     "80 x 24: the form's bottom frame and shadow", screen)
        press(pane, "Escape")
        pane.wait_for(lambda s: " File area " not in s, what="the form closed")
        # The help slides in and out; rows above and below the working area stay.
        press(pane, "F1")
        screen = pane.wait_for(lambda s: s.split("\n")[4][1:3] == "^X" and
                               s.split("\n")[20][1:4] == "   ", what="the help page")
        rows = screen.split("\n")
        checks.check(rows[22].strip() == "Esc / F10 to return" and rows[1] == DOUBLE,
                     "80 x 24: help page in place", screen)
        press(pane, "Escape")
        # The slide back ends with the bar's line, still on area 2.
        pane.wait_for(lambda s: bar_area(s) == 2, colours=True, what="list back")
        # Pointer: a click on the last terminal row (the status line) and moves
        # below and above the left-out row step the bar as on 80 x 25. The first
        # report only says where the pointer is; each later one steps the bar a
        # row for each terminal row it moved, the status row counting as two.
        for row, area in ((12, 2), (16, 6), (24, 15)):
            pane.raw(sgr(35, 40, row))
            pane.wait_for(lambda s, a=area: bar_area(s) == a, colours=True,
                          what="the bar on area %d after a move to row %d" % (area, row))
        pane.raw(sgr(0, 40, 24))
        pane.raw(sgr(0, 40, 24, release=True))
        screen = pane.wait_text(" File area 15")
        title = screen.split("\n")[5][57:72].strip()
        checks.check(title.startswith("File area "), "the click opened an area", screen)
        pane.raw(sgr(2, 40, 24))
        pane.raw(sgr(2, 40, 24, release=True))
        pane.wait_for(lambda s: " File area " not in s, what="the form closed")
        press(pane, "Escape")
        screen = pane.wait_text("EXIT=")
        checks.check("EXIT=0" in screen, "80 x 24: normal end", screen)



def notice(args, checks):
    with sample_case(args, checks, "sizes-notice") as (pane, d):
        files = os.path.join(d, "FILES.RA")
        before = read(files)
        start_zelo(pane, args.zelo, d)
        press(pane, "Down")
        reference = pane.wait_for(lambda s: bar_area(s) == 2, colours=True,
                                  what="the bar on area 2")
        pane.resize(60, 20)
        screen = pane.wait_text("this one is 60 x 20.")
        checks.check("at least 80 x 24" in screen and "Ctrl-C" in screen,
                     "the notice says the sizes and how to leave", screen)
        # Blind keys: Del, y, Enter, Alt-A, Esc, y. None of them may act, so none
        # shows: each is sent a moment after the last, as typed.
        for key in ("DC", "y", "Enter", "M-a", "Escape", "y", "F10", "y"):
            pane.keys(key)
            time.sleep(0.08)  # paces the keys: Escape and y are not one Alt-y
        # The keys leave no trace to wait for: this pause only lets them arrive
        # while the notice is up. What follows polls, so it checks nothing blind.
        time.sleep(0.3)
        pane.resize(80, 25)
        end = time.time() + 5
        while pane.screen(colours=True) != reference and time.time() < end:
            time.sleep(0.05)
        checks.check(pane.screen(colours=True) == reference,
                     "after the notice the list is exactly as before", pane.screen())
        # One edit, then Ctrl-C in the notice: N goes back, Y quits.
        press(pane, "DC")
        pane.wait_text("Are you sure you want to delete")
        press(pane, "y")
        pane.wait_for(lambda s: "Are you sure" not in s, what="the area deleted")
        pane.resize(70, 20)
        pane.wait_text("this one is 70 x 20.")
        press(pane, "C-c")
        screen = pane.wait_text("(Y/N)")
        checks.check("recovery file" in screen, "the question says where edits go", screen)
        press(pane, "n")
        screen = pane.wait_for(lambda s: "(Y/N)" not in s and "Ctrl-C" in s,
                               what="back to the notice")
        press(pane, "C-c")
        pane.wait_text("(Y/N)")
        press(pane, "y")
        screen = pane.wait_text("EXIT=")
        checks.check("EXIT=130" in screen, "quit from the notice: exit 130", screen)
        checks.check(read(files) == before, "FILES.RA untouched by the quit")
        kept = glob.glob(os.path.join(d, ".*recovery*"))
        checks.check(len(kept) == 1, "the unsaved edit is in a recovery file: %r"
                     % os.listdir(d))


def without_alternate_screen(args, checks):
    with sample_case(args, checks, "sizes-noalt") as (pane, d):
        pane.tmux("set-option", "-g", "alternate-screen", "off")
        start_zelo(pane, args.zelo, d)
        press(pane, "DC")
        pane.wait_text("Are you sure you want to delete")
        press(pane, "n", "IC", "Escape")
        pane.wait_text("Changed have been made, Save (Y/n) ?")
        press(pane, "n")
        screen = pane.wait_text("EXIT=")
        rows = screen.split("\n")
        # The question gave the cursor back to row 1, where the title screen left it;
        # the end screen puts it seven rows down.
        checks.check(rows[0].startswith(" ZELO v1.0 - Edit Raccess File Areas") and
                     rows[1] == DOUBLE, "the end screen's title rows stay", screen)
        checks.check(all(r.strip() == "" for r in rows[2:7]) and
                     "Save (Y/n)" not in screen, "the rest is blank", screen)
        checks.check(rows[7].startswith("EXIT=0"), "the shell goes on 7 rows down",
                     screen)


def main():
    args = parse_args()
    checks = Checks()
    at_80x24(args, checks)
    notice(args, checks)
    without_alternate_screen(args, checks)
    checks.finish()


if __name__ == "__main__":
    main()
