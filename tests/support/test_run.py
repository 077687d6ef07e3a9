"""What a test script needs from the machine, and how it says so when it cannot have
it: the Python side of test_run.h. `make test` runs as an ordinary user as well as
root; a case that needs root prints one line saying why in plain words and goes on
with the next case, and the run lists and counts those lines.

    if not needs_root("owner kept", "gives FILES.RA to another owner"):
        return
    prefix = private_mounts("full disk", "mounts a 64 KB file system to fill it")
    if prefix is None:
        return
    pane = Pane("full", command_prefix=prefix)   # its shell may mount; no one else sees it

Files go under tempfile's folder (the run's own under `make test`); whatever runs as
another user gets a folder of its own with a copy of what it runs (for_other_users),
since the clone's folder may be closed to them."""

import os
import shutil
import subprocess
import tempfile

STARTED_AS_ROOT = os.geteuid() == 0


def record_skip(kind, what, reason):
    """Notes a skipped case for the run's list (kind: "root", "unavailable", "partial";
    see test_run.sh); prints nothing."""
    run_dir = os.environ.get("ZELO_TEST_RUN_DIR")
    if not run_dir:
        return
    with open(os.path.join(run_dir, "skipped"), "a") as f:
        f.write("%s\t%s\t%s\n" % (kind, what, reason))


def skip(kind, what, reason):
    print("%s: %s (skipped)" % (what, reason), flush=True)
    record_skip(kind, what, reason)


def needs_root(what, why):
    """True as root; otherwise says "needs root: why" for the case named what."""
    if STARTED_AS_ROOT:
        return True
    skip("root", what, "needs root: " + why)
    return False


_namespace_prefix = None


def _private_mounts_prefix():
    """The command prefix that runs a program with mounts of its own, and "" or why not."""
    global _namespace_prefix
    if _namespace_prefix is None:
        prefix = ["unshare", "--mount", "--propagation", "private"]
        if not STARTED_AS_ROOT:
            prefix[1:1] = ["--user", "--map-root-user"]
        try:
            probe = subprocess.run(prefix + ["true"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True)
            problem = probe.stderr.strip().splitlines()[-1] if probe.returncode else ""
        except OSError as e:
            problem = str(e)
        if problem and "propagation" in problem:
            problem += " (/ is not a mount point, as in a chroot)"
        _namespace_prefix = (prefix, problem)
    return _namespace_prefix


def private_mounts(what, why):
    """The command prefix (a list) under which a program may mount, in a mount namespace
    of its own that ends with it, so that nothing is mounted on the machine even when the
    test is killed: as root a private mount namespace, otherwise a user namespace where
    the kernel allows it (the program is then root there, but not over other users'
    files). None when neither can be had; the skip is said."""
    prefix, problem = _private_mounts_prefix()
    if not problem:
        return prefix
    if STARTED_AS_ROOT:
        skip("unavailable", what, "cannot run here, even as root: %s (%s)" % (problem, why))
    else:
        skip("root", what, "needs root: %s (no user namespace: %s)" % (why, problem))
    return None


def for_other_users(*paths):
    """A new folder under the temporary one that every user may enter, holding a copy
    of each path (a program, a directory); returns the folder. Remove it with
    shutil.rmtree when done, or let the run's folder go with it."""
    folder = tempfile.mkdtemp(prefix="zelo-shared-")
    os.chmod(folder, 0o755)
    for path in paths:
        target = os.path.join(folder, os.path.basename(path.rstrip("/")))
        if os.path.isdir(path):
            shutil.copytree(path, target)
        else:
            shutil.copy2(path, target)
    return folder


def end_tmux_server(name, env=None):
    """Ends the tmux server of socket name (tmux -L name) and removes its socket, which
    tmux leaves behind."""
    env = os.environ if env is None else env
    subprocess.run(["tmux", "-L", name, "kill-server"], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    folder = env.get("TMUX_TMPDIR") or "/tmp"
    try:
        os.unlink(os.path.join(folder, "tmux-%d" % os.getuid(), name))
    except OSError:
        pass
