"""The area list in a real terminal: page through a sample RA directory, delete an
area with Y, sort, quit with Esc and Y, and find the result in FILES.RA; step the
bar with the mouse and open an area with a click (SGR mouse reports)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import Checks, bar_area, parse_args, press, sample_case, start_zelo  # noqa: E402


def names(files_ra):
    with open(files_ra, "rb") as f:
        data = f.read()
    out = []
    for i in range(len(data) // 126):
        record = data[i * 126:(i + 1) * 126]
        out.append(record[1:1 + min(record[0], 30)].decode("cp437"))
    return data, out


def page_line(number, name):
    return " %-4s %-30s " % (number, name or "<empty>")


def keyboard(args, checks):
    with sample_case(args, checks, "list-keys") as (pane, d):
        _, before = names(os.path.join(d, "FILES.RA"))
        before += [""] * (200 - len(before))
        screen = start_zelo(pane, args.zelo, d)
        rows = screen.split("\n")
        checks.check(rows[0].startswith(" ZELO v1.0 - Edit Raccess File Areas"),
                     "title row", screen)
        checks.check(rows[4][3:40] == page_line(1, before[0]), "first page line", screen)
        checks.check(rows[21][26:39] == "  \u2193 for more ", "more-marks of the first page",
                     screen)
        # Paging: PgDn twice shows the page from area 18; End twice the last page.
        press(pane, "PageDown", "PageDown")
        screen = pane.wait_text(page_line(18, before[17]).rstrip())
        checks.check(screen.split("\n")[4][3:40] == page_line(18, before[17]),
                     "PgDn twice shows the page from area 18", screen)
        press(pane, "End", "End")
        screen = pane.wait_text(page_line(200, "").rstrip())
        checks.check(screen.split("\n")[4][3:40] == page_line(184, ""),
                     "End twice shows the last page", screen)
        checks.check(screen.split("\n")[21][26:39] == " \u2191  for more ",
                     "more-marks of the last page", screen)
        # Delete area 2 after Y.
        press(pane, "Home", "Home", "Down", "DC")
        pane.wait_text("Are you sure you want to delete")
        screen = pane.wait_text("area number 2 ? (Y/n)")
        press(pane, "Y")
        screen = pane.wait_for(lambda s: page_line(2, before[2]) in s and
                               "Are you sure" not in s, what="area 3 moved up")
        # Ascending sort.
        press(pane, "M-a")
        after_delete = [before[0]] + before[2:] + [""]
        in_order = sorted([n for n in after_delete if n], key=lambda n: n.encode("cp437"))
        screen = pane.wait_text(page_line(1, in_order[0]))
        checks.check(screen.split("\n")[5][3:40] == page_line(2, in_order[1]),
                     "sorted page", screen)
        press(pane, "Escape")
        pane.wait_text("Changed have been made, Save (Y/n) ?")
        press(pane, "y")
        screen = pane.wait_text("EXIT=")
        checks.check("EXIT=0" in screen, "exit code 0 after saving", screen)
        data, saved = names(os.path.join(d, "FILES.RA"))
        checks.check(len(data) == 200 * 126, "200 records on disk (%d bytes)" % len(data))
        checks.check(saved[:len(in_order)] == in_order and not any(saved[len(in_order):]),
                     "FILES.RA holds the sorted areas without area 2: %r" % saved[:5])
        checks.check(before[1] not in saved, "the deleted area is gone")


def sgr(button, column, row, release=False):
    """An SGR mouse report (1-based cell)."""
    return ("\x1b[<%d;%d;%d%s" % (button, column, row, "m" if release else "M")).encode()


def mouse(args, checks):
    with sample_case(args, checks, "list-mouse") as (pane, d):
        _, before = names(os.path.join(d, "FILES.RA"))
        start_zelo(pane, args.zelo, d)
        # The hint is written last before the list first asks for input: only once
        # it shows are the moves read by the list.
        pane.wait_text("Press F1 for help")
        # Moves (button 35: motion with no button down). The first report says
        # where the pointer is; from there each row of travel is one step, and each
        # move waits for the bar to follow the one before.
        for row, area in ((13, 1), (17, 5), (21, 9), (25, 13), (21, 9)):
            pane.raw(sgr(35, 40, row))
            if row != 13:
                pane.wait_for(lambda s: bar_area(s) == area, colours=True,
                              what="the bar on area %d after a move to row %d" % (area, row))
        # From row 13 down to 25 and back to 21: eight lines down, area 9. A left
        # click edits the bar's area; press and release may be read together.
        pane.raw(sgr(0, 40, 21))
        pane.raw(sgr(0, 40, 21, release=True))
        screen = pane.wait_text(" File area ")
        title = screen.split("\n")[5][57:72]
        checks.check(title == " File area 9   ", "the click opened area 9 (%r)" % title,
                     screen)
        checks.check(screen.split("\n")[7][29:29 + len(before[8])] == before[8],
                     "the form shows area 9's name", screen)
        # The right button leaves the form; Esc leaves the list without a question.
        pane.raw(sgr(2, 40, 21))
        pane.raw(sgr(2, 40, 21, release=True))
        pane.wait_for(lambda s: " File area " not in s, what="the form closed")
        # The right button in the list would open the help: had the list taken the
        # click too, this Esc would close the help and not end the program.
        press(pane, "Escape")
        screen = pane.wait_text("EXIT=")
        checks.check("EXIT=0" in screen and "Save (Y/n)" not in screen,
                     "no change, no question, exit 0", screen)


def main():
    args = parse_args()
    checks = Checks()
    keyboard(args, checks)
    mouse(args, checks)
    checks.finish()


if __name__ == "__main__":
    main()
