"""What a save through the real binary guards, in a real terminal: a FILES.RA that
the sysop may not write any more by the time of the save (made 0444 by him, made
immutable, its disk remounted read-only) is not replaced: the box says why, the
file stays as it was, the edits stay, and once the file is writable again the save
goes through. A FILES.RA locked by another program gives its own box after 5 s. A
save keeps the ACL and the user attributes of FILES.RA and GRIMSTOK.CTL
(getfacl and getfattr show the same before and after), and where one cannot be set
on the new file (fsetxattr failed with strace) the file is written in place instead.

Runs as root: the unprivileged cases run zelo as nobody from a copy of the binary in
a folder of their own, the read-only disk in a mount namespace of zelo's own."""

import contextlib
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_pane import (Checks, Pane, check_restored, parse_args, press, read,  # noqa: E402
                       run_parts)

NOBODY = 65534
SAVE = "Changed have been made, Save (Y/n) ?"


def inserted_at_one(before):
    records = [before[i:i + 126] for i in range(0, len(before), 126)]
    return (bytes(126) + b"".join(records))[:200 * 126].ljust(200 * 126, b"\0")


def dot_files(d):
    return sorted(n for n in os.listdir(d) if n.startswith("."))


@contextlib.contextmanager
def board(args, name, owner=0):
    """A sample RA directory in a folder of its own, owned by owner, with a copy of
    zelo beside it (the unprivileged user may not enter the build's folders), and a
    pane: (directory, FILES.RA, its bytes, zelo, pane)."""
    with tempfile.TemporaryDirectory() as top:
        os.chmod(top, 0o755)
        d = os.path.join(top, "ra")
        os.mkdir(d)
        subprocess.run([args.mksample, d], check=True, stdout=subprocess.DEVNULL)
        zelo = os.path.join(top, "zelo")
        shutil.copy(args.zelo, zelo)
        for path in [d] + [os.path.join(d, n) for n in os.listdir(d)]:
            os.chown(path, owner, owner)
        files = os.path.join(d, "FILES.RA")
        pane = Pane(name)
        try:
            if owner:
                # The pane's terminal is the test's own: the user must open /dev/tty.
                os.chown(pane.info("#{pane_tty}"), owner, -1)
            yield d, files, read(files), zelo, pane
        finally:
            pane.close()
            subprocess.run(["chattr", "-i", files], stderr=subprocess.DEVNULL)


def start(pane, d, zelo, prefix=""):
    pane.run("clear; cd %s && %s env ASAN_OPTIONS=detect_leaks=0 RA=%s %s; echo EXIT\"\"=$?"
             % (d, prefix, d, zelo))
    pane.wait_text(" File Areas ", 30)
    press(pane, "IC")
    pane.wait_text(" 2    New uploads")


def ask_save(pane):
    press(pane, "Escape")
    pane.wait_text(SAVE)
    press(pane, "Y")


def refused_then_saved(pane, checks, what, files, before, reason, take_away, give_back,
                       timeout=5.0):
    """With an edit made: take_away(), Y; the box with reason, the file as it was, the
    edit kept; give_back(), and the second Y saves it."""
    take_away()
    ask_save(pane)
    screen = pane.wait_text("Cannot save FILES.RA", timeout)
    checks.check("Cannot save FILES.RA: " + reason in screen, "%s: the box says why" % what,
                 screen)
    checks.check(read(files) == before, "%s: FILES.RA as it was" % what)
    press(pane, "Enter")
    screen = pane.wait_for(lambda s: "Cannot save" not in s, what="the box closed")
    checks.check(" 2    New uploads" in screen, "%s: the edit is kept" % what, screen)
    give_back()
    ask_save(pane)
    check_restored(pane, checks, what, 0, " File Areas ")
    checks.check(read(files) == inserted_at_one(before), "%s: saved once allowed" % what)


def not_writable(args, checks):
    nobody = "setpriv --reuid=%d --regid=%d --clear-groups" % (NOBODY, NOBODY)
    with board(args, "guard-0444", NOBODY) as (d, files, before, zelo, pane):
        start(pane, d, zelo, nobody)
        refused_then_saved(pane, checks, "0444 after the load, as its owner", files, before,
                           "Access denied", lambda: os.chmod(files, 0o444),
                           lambda: os.chmod(files, 0o644))
        checks.check(dot_files(d) == [], "0444: nothing left: %s" % dot_files(d))

    with board(args, "guard-immutable") as (d, files, before, zelo, pane):
        start(pane, d, zelo)
        if subprocess.run(["chattr", "+i", files], stderr=subprocess.DEVNULL).returncode != 0:
            print("skipped: chattr +i is not allowed on this file system")
            press(pane, "Escape")
            pane.wait_text(SAVE)
            press(pane, "N")
        else:
            subprocess.run(["chattr", "-i", files])
            refused_then_saved(pane, checks, "immutable after the load, as root", files, before,
                               "Access denied",
                               lambda: subprocess.run(["chattr", "+i", files], check=True),
                               lambda: subprocess.run(["chattr", "-i", files], check=True))

    with board(args, "guard-readonly") as (d, files, before, zelo, pane):
        # zelo in a mount namespace of its own, where its RA directory is a mount that
        # can be made read-only while it runs; the machine's mounts never change.
        start(pane, d, zelo, "unshare -m --propagation private sh -c 'mount --bind %s %s && "
              "exec \"$0\" \"$@\"'" % (d, d))
        pid = zelo_pid(pane)

        def remount(mode):
            subprocess.run(["nsenter", "-t", str(pid), "-m", "mount", "-o",
                            "remount,bind," + mode, d], check=True)

        refused_then_saved(pane, checks, "disk read-only after the load", files, before,
                           "Disk is read-only", lambda: remount("ro"), lambda: remount("rw"))


def zelo_pid(pane):
    """The zelo under the shell's command (env and sh have exec'd into it)."""
    pid = pane.child_pid()
    for _ in range(100):
        with open("/proc/%d/comm" % pid) as f:
            if f.read().strip() == "zelo":
                return pid
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            children = f.read().split()
        if children:
            pid = int(children[0])
        else:
            time.sleep(0.02)
    raise AssertionError("no zelo under the shell")


def locked(args, checks):
    with board(args, "guard-locked") as (d, files, before, zelo, pane):
        start(pane, d, zelo)
        # The test itself holds the lock, as a second zelo in the middle of its save would.
        holder = open(files, "rb")
        fcntl.flock(holder, fcntl.LOCK_EX)
        try:
            refused_then_saved(pane, checks, "locked by another program", files, before,
                               "Locked by other program", lambda: None, holder.close,
                               timeout=10.0)
        finally:
            holder.close()


def attributes_of(path):
    acl = subprocess.run(["getfacl", "--absolute-names", "--omit-header", path], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    xattrs = subprocess.run(["getfattr", "--absolute-names", "-d", "-m", "^user\\.", path],
                            check=True, stdout=subprocess.PIPE, text=True).stdout
    return acl + "--\n" + "\n".join(xattrs.split("\n")[1:])


def attributes(args, checks):
    # The folder lies on the disk (tmpfs may lack user attributes).
    for inject, how in (("", "replaced"), ("strace -f -o /dev/null -e trace=fsetxattr "
                                           "-e inject=fsetxattr:error=EPERM", "in place")):
        with board(args, "guard-xattr") as (d, files, before, zelo, pane):
            control = os.path.join(d, "GRIMSTOK.CTL")
            with open(control, "wb") as f:
                f.write(b"old\r\n")
            for path in (files, control):
                os.chmod(path, 0o640)
                subprocess.run(["setfacl", "-m", "u:nobody:rw,g:nogroup:r", path], check=True)
                subprocess.run(["setfattr", "-n", "user.board", "-v", "node 1", path], check=True)
            kept = {path: (attributes_of(path), os.stat(path)) for path in (files, control)}
            start(pane, d, zelo, inject)
            press(pane, "M-f")
            pane.wait_text("GRIMSTOK.CTL created")
            press(pane, "Enter")
            pane.wait_for(lambda s: "created" not in s, what="the box closed")
            ask_save(pane)
            check_restored(pane, checks, "attributes, " + how, 0, " File Areas ")
            checks.check(read(files) == inserted_at_one(before), "%s: the save wrote" % how)
            checks.check(read(control) != b"old\r\n", "%s: GRIMSTOK.CTL written" % how)
            for path in (files, control):
                name = os.path.basename(path)
                shown, old = kept[path]
                now = os.stat(path)
                checks.check(attributes_of(path) == shown, "%s, %s: ACL and attributes kept:\n"
                             "%s\nthen\n%s" % (how, name, shown, attributes_of(path)))
                checks.check(now.st_mode == old.st_mode, "%s, %s: mode kept" % (how, name))
                checks.check((now.st_ino == old.st_ino) == (how == "in place"),
                             "%s, %s: inode %d, was %d" % (how, name, now.st_ino, old.st_ino))
            checks.check(dot_files(d) == [], "%s: nothing left: %s" % (how, dot_files(d)))


def main():
    args = parse_args()
    checks = Checks()
    if os.geteuid() != 0:
        print("skipped: needs root: runs zelo as another user and in a mount namespace")
        return
    run_parts(args, checks, (not_writable, locked, attributes))
    checks.finish()


if __name__ == "__main__":
    main()
