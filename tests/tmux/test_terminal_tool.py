"""The terminal layer in a real terminal (tmux): glyphs, colours, keys by name,
pointer reports, resize, stop and continue, and the terminal given back on every
way out. Drives tests/terminal_tool, which shows what the layer decodes."""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import (Checks, Pane, check_restored, colour_sgr, palette_256, parse_args,  # noqa: E402
                       strip_sgr)

TITLE = "zelo terminal test"

# The PC's glyphs for 00h-1Fh; 80h-FFh are Python's cp437 codec.
LOW = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def glyph(code):
    if code < 0x20:
        return LOW[code]
    if code == 0x7F:
        return "⌂"
    return bytes([code]).decode("cp437")


def log_lines(pane):
    return [line.strip() for line in pane.rows()[15:22] if line.strip()]


def start(pane, tool, prefix=""):
    pane.run("clear; echo SHELL-BEFORE; %s%s; echo EXIT\"\"=$?" % (prefix, tool))
    pane.wait_text(TITLE)


def test_screen(pane, tool, checks):
    start(pane, tool)
    rows = pane.rows()
    for block in range(8):
        expected = "%02Xh  " % (block * 32) + "".join(glyph(block * 32 + i) for i in range(32))
        checks.check(rows[2 + block].strip() == expected.strip(),
                     "glyph row %02Xh: %r, expected %r" % (block * 32, rows[2 + block], expected))
    flags = pane.info("#{alternate_on} #{mouse_any_flag} #{mouse_sgr_flag} #{cursor_flag}")
    checks.check(flags == "1 1 1 0", "running: alternate screen, mouse, hidden cursor (%s)" % flags)

    coloured = pane.screen(colours=True).split("\n")
    # The pane's TERM (tmux-256color) says 256 colours: the PC's are sent as cube
    # entries; under a TERM of 8 or 16 colours as the ANSI ones.
    cube = palette_256(pane.term())
    title = coloured[0]
    want = "\x1b[%sm\x1b[%sm" % (colour_sgr(15, False, cube), colour_sgr(1, True, cube))
    checks.check(title.startswith(want), "title white on blue (%r): %r" % (want, title[:40]))
    swatches = coloured[11]
    # PC blue (1) is ANSI 4 (cube 19), PC red (4) is ANSI 1 (cube 124): red and blue
    # swapped.
    for pc in range(1, 8):
        sgr = colour_sgr(pc, True, cube)
        checks.check(re.search(r"\x1b\[%sm %d " % (sgr, pc), swatches) is not None,
                     "background %d shown as %s: %r" % (pc, sgr, swatches))
    for pc in (9, 0xC, 0xE, 8):
        sgr = colour_sgr(pc, False, cube)
        checks.check("\x1b[%sm %X " % (sgr, pc) in swatches,
                     "foreground %X shown as %s: %r" % (pc, sgr, swatches))
    checks.check("\x1b[5m" in coloured[12], "blink attribute shown: %r" % coloured[12])

    # One key: the bottom bar changes colour.
    pane.keys("a")
    green = "\x1b[%sm" % colour_sgr(2, True, cube)
    pane.wait_for(lambda s: green in pane.screen(colours=True).split("\n")[24],
                  what="bar green")
    pane.keys("c")
    pane.wait_for(lambda s: pane.info("#{cursor_flag}") == "1", what="cursor shown")
    checks.check(pane.info("#{cursor_x},#{cursor_y}") == "2,23", "cursor at its BIOS place")
    pane.keys("q")
    check_restored(pane, checks, "q", 0, TITLE, "SHELL-BEFORE")


# tmux key name, then what the log shows (character, scan code).
KEYS = [
    ("F1", "char   0 scan  59"), ("Up", "char   0 scan  72"), ("Down", "char   0 scan  80"),
    ("Left", "char   0 scan  75"), ("Right", "char   0 scan  77"),
    ("Home", "char   0 scan  71"), ("End", "char   0 scan  79"),
    ("PageUp", "char   0 scan  73"), ("PageDown", "char   0 scan  81"),
    ("IC", "char   0 scan  82"), ("DC", "char   0 scan  83"),
    ("C-Left", "char   0 scan 115"), ("C-Right", "char   0 scan 116"),
    ("C-Home", "char   0 scan 119"), ("C-End", "char   0 scan 117"),
    ("C-PageUp", "char   0 scan 132"), ("C-PageDown", "char   0 scan 118"),
    ("F5", "char   0 scan  63"), ("F9", "char   0 scan  67"), ("F11", "char   0 scan 133"),
    ("F12", "char   0 scan 134"), ("S-F5", "char   0 scan  88"), ("C-F1", "char   0 scan  94"),
    ("M-F1", "char   0 scan 104"), ("S-F12", "char   0 scan 136"),
    ("M-a", "char   0 scan  30"), ("M-d", "char   0 scan  32"), ("M-f", "char   0 scan  33"),
    ("M-r", "char   0 scan  19"), ("M-1", "char   0 scan 120"), ("M-0", "char   0 scan 129"),
    ("Enter", "char  13 scan  28"), ("BSpace", "char   8 scan  14"), ("Tab", "char   9 scan  15"),
    ("BTab", "char   0 scan  15"), ("C-a", "char   1 scan  30"), ("C-y", "char  25 scan  21"),
    ("C-c", "char   3 scan  46"), ("C-z", "char  26 scan  44"),
    ("x", "char 120 scan   0"), ("é", "char 130 scan   0"), ("£", "char 156 scan   0"),
    ("▒", "char 177 scan   0"),
]


def test_keys(pane, tool, checks):
    start(pane, tool)
    for i in range(0, len(KEYS), 5):
        batch = KEYS[i:i + 5]
        pane.keys(*[name for name, _ in batch])
        want = [text for _, text in batch]
        try:
            pane.wait_for(lambda s: [line[6:23] for line in log_lines(pane)[-len(want):]] == want,
                          timeout=3, what="keys %s" % [n for n, _ in batch])
        except AssertionError as e:
            checks.check(False, str(e))
    # Esc alone, given its moment to count.
    pane.keys("Escape")
    pane.wait_for(lambda s: log_lines(pane)[-1][6:23] == "char  27 scan   1", what="Esc")
    # Pointer reports as a terminal sends them (SGR and X10), and a bracketed paste.
    pane.raw(b"\x1b[<0;10;5M\x1b[<0;10;5m\x1b[<2;3;4M\x1b[<35;20;10M\x1b[<64;1;1M")
    want = ["mouse press      button 0  column 9 row 4",
            "mouse release    button 0  column 9 row 4",
            "mouse press      button 1  column 2 row 3",
            "mouse move       button 0  column 19 row 9",
            "mouse wheel-up   button 0  column 0 row 0"]
    try:
        pane.wait_for(lambda s: log_lines(pane)[-5:] == want, timeout=3, what="mouse reports")
    except AssertionError as e:
        checks.check(False, str(e))
    pane.raw(b"\x1b[M !!\x1b[200~hi\r\n\x1b[201~")
    try:
        pane.wait_for(lambda s: [l[:23] for l in log_lines(pane)[-3:]] ==
                      ["mouse press      button", "key   char 104 scan   0", "key   char 105 scan   0"],
                      timeout=3, what="X10 press and a paste")
    except AssertionError as e:
        checks.check(False, str(e))
    # Garbage is swallowed, not typed. An x sent after it shows that the garbage has
    # been read: then the counts have gone up by that one key only.
    count_before = pane.row(14)
    keys_before = int(re.search(r"keys (\d+)", count_before).group(1))
    pane.raw(b"\x1b[99~\x1b[?1;2c")
    pane.keys("x")
    try:
        pane.wait_for(lambda s: log_lines(pane)[-1][6:23] == "char 120 scan   0" and
                      "keys %d " % (keys_before + 1) in pane.row(14), what="the x after garbage")
    except AssertionError as e:
        checks.check(False, str(e))
    checks.check(pane.row(14) == count_before.replace("keys %d " % keys_before,
                                                      "keys %d " % (keys_before + 1)),
                 "unknown sequences swallowed: %r" % pane.row(14))
    pane.keys("F10")
    check_restored(pane, checks, "F10", 0, TITLE, "SHELL-BEFORE")


def test_resize(pane, tool, checks):
    start(pane, tool)
    pane.resize(70, 20)
    screen = pane.wait_text("this one is 70 x 20")
    checks.check("zelo needs a terminal of at least 80 x 24;" in screen and TITLE not in screen,
                 "small terminal: notice only", screen)
    pane.resize(100, 30)
    screen = pane.wait_text(TITLE)
    rows = screen.split("\n")
    checks.check(rows[0].startswith(" " + TITLE) and "needs" not in screen,
                 "larger terminal: screen at the top left, notice gone", screen)
    checks.check(all(r.strip() == "" for r in rows[25:30]), "below the screen is blank", screen)
    checks.check(rows[4].strip() == ("40h  @ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"),
                 "nothing garbled after resize", screen)
    pane.resize(80, 25)
    pane.wait_text(TITLE)
    pane.keys("q")
    check_restored(pane, checks, "after resize", 0, TITLE, "SHELL-BEFORE")


def test_signals(pane, tool, checks):
    for sig, code in [("TERM", 143), ("HUP", 129), ("INT", 130), ("QUIT", 131),
                      ("SEGV", 139), ("ABRT", 134)]:
        # In the sanitizer build the sanitizer's own crash report would come first
        # and end with its own exit code; here only our handler is under test.
        # The status in a second command line: after a death by SIGINT bash drops
        # the rest of the line, as after Ctrl-C.
        pane.run("clear; echo SHELL-BEFORE; ASAN_OPTIONS=handle_segv=0:handle_sigbus=0 %s" % tool)
        pane.wait_text(TITLE)
        pid = pane.child_pid()
        subprocess.run(["kill", "-" + sig, str(pid)], check=True)
        pane.wait_for(lambda s: not os.path.exists("/proc/%d" % pid), what="the tool to end")
        pane.run("echo EXIT\"\"=$?")
        check_restored(pane, checks, "SIG" + sig, code, TITLE, "SHELL-BEFORE")

    # Stop and continue under the shell's job control: the shell's screen while
    # stopped, a full repaint after fg.
    pane.run("clear; echo SHELL-BEFORE; %s" % tool)
    pane.wait_text(TITLE)
    pid = pane.child_pid()
    subprocess.run(["kill", "-TSTP", str(pid)], check=True)
    screen = pane.wait_text("Stopped")
    checks.check(pane.info("#{alternate_on} #{mouse_any_flag}") == "0 0" and TITLE not in screen,
                 "stopped: the shell's screen, mouse off", screen)
    pane.run("fg")
    screen = pane.wait_text(TITLE)
    checks.check(glyph(1) + glyph(2) in screen, "continued: repainted", screen)
    pane.keys("Up")
    pane.wait_for(lambda s: log_lines(pane)[-1][6:23] == "char   0 scan  72", what="key after fg")
    # A plain SIGSTOP cannot be caught: the shell writes over our screen, and fg
    # (SIGCONT) must bring back raw mode and a clean picture.
    subprocess.run(["kill", "-STOP", str(pid)], check=True)
    pane.wait_text("Stopped")
    pane.run("fg")
    screen = pane.wait_for(lambda s: "Stopped" not in s and "$ fg" not in s,
                           what="repaint after SIGSTOP and fg")
    checks.check(pane.row(0).startswith(" " + TITLE) and "40h  @ABC" in screen,
                 "after SIGSTOP and fg: the whole screen back", screen)
    pane.keys("Down")
    pane.wait_for(lambda s: log_lines(pane)[-1][6:23] == "char   0 scan  80",
                  what="raw keys after SIGSTOP and fg")
    pane.keys("q")
    pane.wait_for(lambda s: TITLE not in s, what="the tool to end")
    pane.run("echo EXIT\"\"=$?")
    check_restored(pane, checks, "after stop", 0, TITLE, "SHELL-BEFORE")


def test_monochrome_and_message(pane, tool, checks):
    start(pane, tool, prefix="NO_COLOR=1 ")
    coloured = pane.screen(colours=True)
    checks.check(re.search(r"\x1b\[([0-9;]*;)?(3[0-7]|4[0-7]|9[0-7]|[34]8;[25];[0-9;]+)m",
                           coloured) is None,
                 "NO_COLOR: no colour at all", coloured)
    checks.check("\x1b[1;7m" in coloured.split("\n")[0],
                 "NO_COLOR: bright title on blue is bold and reverse")
    pane.keys("q")
    check_restored(pane, checks, "NO_COLOR", 0, TITLE, "SHELL-BEFORE")

    # The marker is computed by the shell, so the typed command line cannot match it,
    # and an EXIT= still on the screen from before the clear does not count.
    pane.run("clear; echo SHELL-$((1+1))BEFORE; %s --message 'Error: shown after exit'; "
             "echo EXIT\"\"=$?" % tool)
    screen = pane.wait_for(lambda s: "EXIT=" in s.partition("SHELL-2BEFORE")[2],
                           what="the message run to end")
    checks.check("Error: shown after exit\nEXIT=1" in screen,
                 "a start-up message stays readable in the shell", screen)


def test_no_terminal(tool, checks):
    result = subprocess.run([tool], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, start_new_session=True)
    lines = result.stderr.splitlines()
    checks.check(result.returncode == 1 and len(lines) == 1 and "terminal" in lines[0],
                 "no terminal: exit 1 and one line (%d, %r)" % (result.returncode, result.stderr))


def main():
    args = parse_args()
    tool = os.path.join(args.bindir, "tests", "terminal_tool", "terminal_tool")
    checks = Checks()
    test_no_terminal(tool, checks)
    for test in [test_screen, test_keys, test_resize, test_signals,
                 test_monochrome_and_message]:
        pane = Pane("terminal")
        try:
            test(pane, tool, checks)
        except AssertionError as e:
            checks.check(False, "%s: %s" % (test.__name__, e))
        finally:
            pane.close()
    checks.finish()


if __name__ == "__main__":
    main()
