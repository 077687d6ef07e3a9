"""The screen in real terminals of other locales and sizes: xterm with LANG=C (frames
in the line-drawing set, no UTF-8), xterm in a Latin-1 locale (a typed é saved as
the PC's é), GNU screen without an alternate screen (the end screen stays, the shell
below it), an 80 x 24 xterm (the rule row left out, the form and help whole), NO_COLOR
in xterm and rxvt-unicode (the bar and the current field in reverse). Each
case leaves a picture of the window (screen.png, kept with --keep)."""

import atexit
import os
import shutil
import subprocess
import time
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminals import KINDS, Matrix  # noqa: E402


def shot(term):
    term.shot(os.path.join(term.workdir, "screen.png"))


def lang_c(term, checks):
    term.start(env={"LC_ALL": "C"})
    term.wait_text(" File Areas ")
    screen = term.refresh()
    rows = screen.lines()
    checks.check(rows[3][2] == "┌" and rows[3][40] == "┐" and rows[4][2] == "│",
                 "frame corners and sides drawn with the line-drawing set", screen.dump())
    checks.check(rows[1] == "─" * 80 and rows[2][0] == "▒",
                 "the double line and the shade from the line-drawing set", screen.dump())
    with open(term.log, "rb") as f:
        out = f.read()
    # But for the é that asks whether the terminal decodes UTF-8: this one does not.
    probe = b"\x1b[2H\xc3\xa9\x1b[6n"
    checks.check(out.count(probe) == 1 and not any(b >= 0x80 for b in out.replace(probe, b"")),
                 "only ASCII bytes reach the terminal, the probe's é aside")
    shot(term)
    term.key("Escape")
    checks.check(term.wait_exit() == "EXIT=0", "Esc ends zelo")


def latin1_locale():
    """A Latin-1 German locale in a private directory (LOCPATH), or None."""
    directory = tempfile.mkdtemp(prefix="zelo-locale-")
    # Gone at the end, but only by the process that made it, not by a forked child.
    maker = os.getpid()
    atexit.register(lambda: os.getpid() == maker and shutil.rmtree(directory, ignore_errors=True))
    result = subprocess.run(["localedef", "-i", "de_DE", "-f", "ISO-8859-1",
                             os.path.join(directory, "de_DE.ISO-8859-1")],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # localedef warns (exit 1) about things a test does not care about.
    made = os.path.isdir(os.path.join(directory, "de_DE.ISO-8859-1"))
    return directory if result.returncode in (0, 1) and made else None


LOCALE_DIR = latin1_locale()


def latin1(term, checks):
    if not checks.check(LOCALE_DIR is not None, "a Latin-1 locale made with localedef"):
        return
    term.start()
    term.wait_text(" File Areas ")
    term.key("Return")
    term.wait_text(" File area 1")
    term.key("Return")
    # A keysym: xdotool reads a typed string in its own locale.
    term.until_sent(lambda: term.key("eacute"), "eacute")
    term.key("Return", "Escape", "Escape")
    term.wait_text("Save (Y/n)")
    shot(term)
    term.key("y")
    checks.check(term.wait_exit() == "EXIT=0", "saved and ended")
    with open(os.path.join(term.ra, "FILES.RA"), "rb") as f:
        record = f.read(126)
    checks.check(record[1] == 0x82, "the typed é is the PC's é (82h): %r" % record[:12])
    with open(term.log, "rb") as f:
        out = f.read()
    checks.check(not any(0x80 <= b < 0xA0 for b in out), "no C1 byte reaches the terminal")
    checks.check(b"\xe9ew uploads" in out, "é shown as the Latin-1 byte")


def screen_without_alternate_screen(term, checks):
    # The window keeps a shell line after zelo, so what stays can be read back.
    wrapper = os.path.join(term.workdir, "zelo-then-shell")
    with open(wrapper, "w") as f:
        f.write('#!/bin/sh\n"%s"; echo "EXIT=$?"; sleep 60\n' % term.program)
    os.chmod(wrapper, 0o755)
    term.program = wrapper
    term.start()
    term.wait_text(" File Areas ")
    term.key("Insert", "Escape")
    term.wait_text("Save (Y/n)")
    term.key("n")
    term.wait_text("EXIT=0")
    copy = os.path.join(term.workdir, "hardcopy")
    subprocess.run(["screen", "-S", term.name, "-X", "hardcopy", copy], env=term.xenv,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # screen -X only queues the command: the session writes the copy a moment later.
    rows = []
    deadline = time.time() + 10
    while time.time() < deadline:
        try:
            with open(copy, encoding="utf-8", errors="replace") as f:
                rows = f.read().split("\n")
        except FileNotFoundError:
            rows = []
        if any("EXIT=" in r for r in rows):
            break
        time.sleep(0.05)
    shown = "\n".join(rows)
    # (screen's hardcopy keeps only the low byte of a character: the double line may
    # read as a row of "P".)
    checks.check(len(rows) > 8 and rows[0].startswith(" ZELO v1.0 - Edit Raccess File Areas")
                 and len(set(rows[1][:80])) == 1 and rows[1][0] in "═P",
                 "the end screen's title rows stay", shown)
    checks.check(len(rows) > 8 and all(r.strip() == "" for r in rows[2:7]) and
                 "Save (Y/n)" not in shown, "below them nothing of the last frame", shown)
    checks.check(len(rows) > 8 and rows[7].startswith("EXIT=0"),
                 "the shell goes on seven rows down", shown)
    shot(term)


def xterm_80x24(term, checks):
    screen = term.wait_text(" File Areas ")
    rows = screen.lines()
    checks.check(len(rows) == 24 and rows[1] == "═" * 80 and "─" * 80 not in rows,
                 "24 rows, the double line, no rule row", screen.dump())
    checks.check(rows[21][2] == "╘" and rows[23].startswith("Press F1 for help"),
                 "the list frame's bottom on row 22, the status line last", screen.dump())
    term.key("Down", "Return")
    screen = term.wait_text(" File area 2")
    checks.check(screen.lines()[20][9] == "╘", "the form's bottom frame shown", screen.dump())
    shot(term)
    term.key("Escape")
    term.wait_for(lambda s: " File area " not in s.dump(), what="the form closed")
    term.key("F1")
    term.wait_for(lambda s: s.lines()[4][1:3] == "^X" and s.lines()[22].strip() ==
                  "Esc / F10 to return", what="the help page")
    term.key("Escape")
    term.wait_for(lambda s: " File Areas " in s.dump() and "HELP" not in s.dump(),
                  what="the list back")
    term.key("Escape")
    checks.check(term.wait_exit() == "EXIT=0", "Esc ends zelo")


def monochrome(term, checks):
    screen = term.wait_text(" File Areas ")
    coloured = [(r, c) for r in range(25) for c in range(80)
                if screen.cells[r][c].fg is not None or screen.cells[r][c].bg is not None]
    checks.check(not coloured, "NO_COLOR: no colour at all (%d cells)" % len(coloured))
    bar = screen.cells[4][10]
    line = screen.cells[5][10]
    checks.check(bar.reverse and not line.reverse, "the bar in reverse, the next line not",
                 screen.dump())
    checks.check(screen.cells[3][27].reverse and screen.cells[3][27].bold,
                 "the window title bold in reverse")
    term.key("Return")
    screen = term.wait_text(" File area 1")
    checks.check(screen.cells[7][11].reverse and not screen.cells[8][11].reverse,
                 "the current field's label in reverse, the others not", screen.dump())
    shot(term)
    term.key("Escape")
    term.wait_for(lambda s: " File area " not in s.dump(), what="the form closed")
    term.key("Escape")
    checks.check(term.wait_exit() == "EXIT=0", "Esc ends zelo")


def luminance(colour):
    """Relative luminance of an sRGB colour (WCAG 2)."""
    def linear(v):
        v /= 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(v) for v in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    light, dark = sorted((luminance(a), luminance(b)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


def text_colours(image, box):
    """The background (the box's commonest colour) and the text colour of the cells in
    box: of the colours that cover a few pixels, the one farthest in contrast from the
    background, since smoothed glyph edges mix the two."""
    counts = image.colours(box)
    background = max(counts, key=counts.get)
    enough = max(4, sum(counts.values()) // 400)
    inks = [c for c, n in counts.items() if c != background and n >= enough]
    return background, max(inks, key=lambda c: contrast(c, background)) if inks else None


def bar_contrast(term, checks, env=None):
    """The bar's text against its light grey, as the window shows it: at least 4.5:1
    (WCAG AA for text) with the terminal's default palette."""
    term.start(env=env)
    wait_bar = lambda s: s.bg_at(3, 4) == 47 and "New uploads" in s.text(4)  # noqa: E731
    term.wait_for(wait_bar, what="the bar on the first area")
    # The bar from "1" to the frame, less a pixel at each side for its neighbours.
    left, top, right, bottom = term.cell_box(term.pixels(), 4, 5, columns=37)
    box = (left + 1, top + 1, right - 1, bottom - 1)
    # The terminal draws what the program wrote a moment later: until two pictures
    # agree and the bar is lighter than the backdrop under it.
    end = time.time() + 8
    previous = None
    while True:
        image = term.pixels("screen")
        measured = text_colours(image, box)
        if measured == previous and measured[1] is not None and \
                luminance(measured[0]) > luminance(measured[1]):
            break
        if time.time() > end:
            break
        previous = measured
        time.sleep(0.1)
    background, ink = measured
    ratio = contrast(background, ink) if ink else 0
    checks.check(ratio >= 4.5, "the bar's text at %.1f:1 (#%02x%02x%02x on #%02x%02x%02x), "
                 "at least 4.5:1 wanted" % ((ratio,) + tuple(ink or (0, 0, 0)) + background))
    print("bar contrast in %s%s: %.1f:1" % (term.kind, " without COLORTERM" if env else "",
                                            ratio), flush=True)
    term.key("Escape")
    checks.check(term.wait_exit() == "EXIT=0", "Esc ends zelo")


def bar_contrast_over_ssh(term, checks):
    """As over SSH, which passes no COLORTERM on: the terminals that set it
    (truecolor, exact VGA colours) then get the colours that TERM says."""
    bar_contrast(term, checks, env={"COLORTERM": None})


if __name__ == "__main__":
    (Matrix(__doc__)
     # xterm sets LC_CTYPE to a UTF-8 locale unless told not to: with these resources
     # it is an 8-bit terminal, as for a sysop whose locale is C.
     .case(lang_c, ["xterm"], env={"LANG": "C", "LC_CTYPE": ""},
           resources=["*locale: false", "*utf8: 0"], start=False)
     .case(latin1, ["xterm"], env={"LANG": "de_DE.ISO-8859-1", "LC_CTYPE": "", "LOCPATH": LOCALE_DIR or ""},
           start=False)
     .case(screen_without_alternate_screen, ["screen"], start=False)
     .case(xterm_80x24, ["xterm"], size=(80, 24))
     .case(monochrome, ["xterm", "urxvt"], env={"NO_COLOR": "1"})
     .case(bar_contrast, KINDS, start=False)
     .case(bar_contrast_over_ssh, ["sakura", "kitty", "alacritty"], start=False)
     .run())
