"""What zelo learns by asking the terminal at start, in real terminals: an xterm in
UTF-8 mode and PuTTY's pterm under a locale that is not UTF-8 (LANG=C, empty or unset)
draw the same screen as with -u, cell for cell and pixel for pixel, while an 8-bit
xterm keeps the line-drawing set (test_screens.py's lang_c); GNU screen without STY
(as sudo and su leave it, here env -u STY and su - to another user) is known by its
answer: Esc closes the form without waiting for another key, and Alt and the wheel
come through from the terminal screen runs in."""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminals import KINDS, Terminal, Matrix, area_names  # noqa: E402
from test_run import for_other_users, needs_root, skip  # noqa: E402

BAR = 47  # the bar's background: PC light grey


def bar_line(screen):
    for line in range(1, 18):
        if screen.bg_at(3, line + 3) == BAR:
            return line
    return None


def wait_list(term):
    return term.wait_for(lambda s: " File Areas " in s.dump() and " File area " not in s.dump()
                         and bar_line(s) is not None, what="the area list")


def cells(screen):
    return [[(c.char, c.fg, c.bg) for c in row] for row in screen.cells]


def differing_pixels(a, b):
    result = subprocess.run(["compare", "-metric", "AE", a, b, "null:"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        return int(float(result.stderr.split()[0]))
    except (ValueError, IndexError):
        return -1


def settled_shot(term, path, like=None, timeout=5.0):
    """A picture of the window once the terminal has painted what it was sent: two
    pictures alike in a row after a moment (some paint a little after the bytes came),
    or one like the picture at like. Returns how many pixels differ from like (0
    without one)."""
    previous = path + ".before.png"
    term.shot(previous)
    began = time.time()
    while True:
        time.sleep(0.1)
        term.shot(path)
        different = differing_pixels(path, like or previous)
        # Alike in a row counts from a moment on, once a painting has had its time.
        settled = different == 0 and (like or time.time() > began + 0.3)
        if settled or time.time() > began + timeout:
            os.unlink(previous)
            return different if like else 0
        os.replace(path, previous)


def reference_with_u(term):
    """The list as zelo -u draws it in a terminal of the same kind: its cells and a
    picture."""
    workdir = tempfile.mkdtemp(prefix="zelo-u-%s-" % term.kind)
    ref = Terminal(term.kind, term.xserver, term.args, workdir, (term.columns, term.rows),
                   mark=term.mark)
    try:
        ref.start(extra=["-u"])
        wait_list(ref)
        screen = ref.wait_for(lambda s: "Press F1" in s.dump(), what="the whole list")
        picture = os.path.join(term.workdir, "with-u.png")
        settled_shot(ref, picture)
        return cells(screen), screen.dump(), picture
    finally:
        ref.close()
        shutil.rmtree(workdir, ignore_errors=True)


def same_as_u(name, env):
    def case(term, checks):
        want, text, picture = reference_with_u(term)
        term.start(env=env)
        screen = term.wait_for(lambda s: cells(s) == want,
                               what="the screen zelo -u draws:\n" + text)
        checks.check("═" * 80 in screen.dump(), "the double line as such", screen.dump())
        different = settled_shot(term, os.path.join(term.workdir, "screen.png"), like=picture)
        checks.check(different == 0, "the picture is that of zelo -u: %d pixels differ"
                     % different)
        term.key("Escape")
        checks.check(term.wait_exit() == "EXIT=0", "Esc ends zelo")
    case.__name__ = name
    return case


def wrapped(term, script):
    """Runs zelo through a shell script (given the real binary as $1)."""
    path = os.path.join(term.workdir, "wrapper")
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + script)
    os.chmod(path, 0o755)
    return path


def screen_found(term, checks):
    names = [n for n in area_names(os.path.join(term.ra, "FILES.RA")) if n]
    wait_list(term)
    term.key("Return")
    term.wait_text(" File area ")
    # No key after it: where screen watched the mouse itself, the Esc would wait for one.
    term.key("Escape")
    wait_list(term)
    # Alt as an ESC prefix and the wheel, both asked of the xterm screen runs in.
    term.key("alt+d")
    term.wait_for(lambda s: s.text(4)[9:40].rstrip() == max(names, key=lambda n: n.encode("cp437")),
                  what="Alt-D: the largest name first")
    term.move(20, 5)  # the pointer comes in: where it is, not a move
    term.wheel(down=True, repeat=2)
    term.wait_for(lambda s: bar_line(s) == 3, what="the wheel: the bar on line 3")
    term.key("Escape")
    term.wait_text("Save (Y/n)")
    term.key("n")
    checks.check(term.wait_exit() == "EXIT=0", "ended with 0")


def start_wrapped(term, script):
    term.program = wrapped(term, script % {"zelo": term.program})
    term.start()


def screen_without_sty(term, checks):
    start_wrapped(term, 'exec env -u STY "%(zelo)s"\n')
    screen_found(term, checks)


def screen_su_other_user(term, checks):
    """su - keeps TERM and drops the rest, STY with it, as sudo does (-P: on a pty
    of its own, as su runs a command in a new session)."""
    if not needs_root("screen_su_other_user", "runs zelo as another user through su"):
        return
    try:
        user = pwd.getpwnam("nobody")
    except KeyError:
        skip("unavailable", "screen_su_other_user", "no user nobody to su to")
        return
    shared = for_other_users(term.args.zelo)
    try:
        # The RA directory is the other user's, as a board's own user owns it.
        os.chmod(term.workdir, 0o755)
        for root, dirs, files in os.walk(term.ra):
            for name in [root] + [os.path.join(root, f) for f in files]:
                os.chown(name, user.pw_uid, user.pw_gid)
        zelo = os.path.join(shared, os.path.basename(term.args.zelo))
        start_wrapped(term, "exec su -P - nobody -s /bin/sh -c 'exec \"%s\" \"%s\"'\n"
                      % (zelo, term.ra))
        screen_found(term, checks)
    finally:
        shutil.rmtree(shared, ignore_errors=True)

# The xterm has its default, UTF-8 mode (it starts in a UTF-8 locale), and PuTTY's
# is UTF-8 whatever the locale; zelo's shell says otherwise.
UTF8_TERMINALS = [k for k in ("xterm", "pterm") if k in KINDS]

if __name__ == "__main__":
    (Matrix(__doc__)
     .case(same_as_u("utf8_terminal_lang_c", {"LANG": "C"}), UTF8_TERMINALS, start=False)
     .case(same_as_u("utf8_terminal_empty_locale", {"LANG": "", "LC_ALL": "", "LC_CTYPE": ""}),
           UTF8_TERMINALS, start=False)
     # A server that gives no locale at all.
     .case(same_as_u("utf8_terminal_no_locale", {"LANG": None, "LC_ALL": None, "LC_CTYPE": None}),
           UTF8_TERMINALS, start=False)
     .case(screen_without_sty, ["screen"], start=False)
     .case(screen_su_other_user, ["screen"], start=False)
     .run())
