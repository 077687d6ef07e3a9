"""tests/support/test_run.sh, the run that `make test` is: what a run leaves is ended,
removed and reported; what a killed run left is cleaned up by the next; what belongs
to no run, or to a run still going, is never touched; skips are listed and counted.

Each case starts test_run.sh on a small command, with a scratch folder standing in for
the source tree. The fake runs it plants live in /tmp itself, under the prefix, as real
runs do, and are gone at the end."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RUN = os.path.join(HERE, "test_run.sh")
PREFIX = "/tmp/zelo-testrun-"


def run(command, env=None):
    """test_run.sh on a shell command; (exit status, output)."""
    with tempfile.TemporaryDirectory() as source:
        result = subprocess.run([RUN, source, "bash", "-c", command], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                timeout=120)
    return result.returncode, result.stdout


def start_time(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[19]


def sleeper(mark=None):
    """A process outside any process group of ours; marked with run id mark if given."""
    env = {k: v for k, v in os.environ.items() if k != "ZELO_TEST_RUN"}
    if mark:
        env["ZELO_TEST_RUN"] = mark
    return subprocess.Popen(["sleep", "300"], env=env, start_new_session=True)


def running(pid):
    """Whether pid runs (a zombie waiting for init to reap it does not)."""
    try:
        with open("/proc/%s/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


def gone(process, timeout=5.0):
    end = time.time() + timeout
    while time.time() < end:
        if process.poll() is not None:
            return True
        time.sleep(0.05)
    return False


def fake_run(owner_alive):
    """A run's folder under the prefix; its starter is this process or a dead one."""
    folder = tempfile.mkdtemp(prefix=os.path.basename(PREFIX), dir="/tmp")
    with open(os.path.join(folder, "owner"), "w") as f:
        if owner_alive:
            f.write("%d %s\n" % (os.getpid(), start_time(os.getpid())))
        else:
            f.write("%d 0\n" % os.getpid())  # this pid, but not this start: gone
    os.makedirs(os.path.join(folder, "tmp", "left"))
    return folder, folder[len(PREFIX):]


def main():
    failures = []

    def check(condition, what, output=""):
        if not condition:
            failures.append(what)
            print("FAIL: %s\n%s" % (what, output), file=sys.stderr)

    # A clean run: nothing left, the folder gone, the status the command's.
    for command, status in (("true", 0), ("exit 3", 3)):
        code, out = run(command)
        check(code == status and "nothing of the run is left" in out,
              "%s: status %d and nothing left" % (command, status), out)
    code, out = run("echo $TMPDIR; touch $TMPDIR/x")
    folder = out.split("\n")[0]
    check(folder.startswith(PREFIX) and not os.path.exists(folder),
          "TMPDIR is in the run's folder, which goes", out)

    # A process the run left: named, ended, and the run fails. One without the mark,
    # started by the same command, is not the run's to end.
    code, out = run("setsid sleep 300 >/dev/null 2>&1 & echo MARKED=$!; "
                    "env -u ZELO_TEST_RUN setsid sleep 301 >/dev/null 2>&1 & echo UNMARKED=$!; sleep 0.2")
    check(code == 1 and "processes of the run still running" in out and "sleep 300" in out,
          "a marked process left fails the run", out)
    pids = dict(line.split("=") for line in out.split("\n") if line.startswith(("MARKED=", "UNMARKED=")))
    check(not running(pids.get("MARKED")), "the marked process is ended", out)
    unmarked = int(pids.get("UNMARKED", 0))
    check(unmarked and running(unmarked), "the unmarked one is left alone", out)
    if unmarked:
        os.kill(unmarked, 15)

    # A killed run's folder and process go with the next run; a live run's stay, and an
    # unmarked process too.
    dead, dead_id = fake_run(owner_alive=False)
    live, live_id = fake_run(owner_alive=True)
    dead_process, live_process, stranger = sleeper(dead_id), sleeper(live_id), sleeper()
    try:
        code, out = run("true")
        check(code == 0 and "removing what an earlier run left: %s" % dead in out,
              "the next run says it removes a killed run's leftovers", out)
        check(not os.path.exists(dead) and gone(dead_process),
              "the killed run's folder and process are gone", out)
        check(os.path.isdir(live) and live_process.poll() is None and stranger.poll() is None,
              "a live run's folder and process, and an unmarked process, are left", out)
    finally:
        for p in (dead_process, live_process, stranger):
            p.kill()
            p.wait()
        shutil.rmtree(dead, ignore_errors=True)
        shutil.rmtree(live, ignore_errors=True)

    # Skips: listed with their reasons and counted; one that even root cannot run here
    # fails the run with CI=true only.
    skip = RUN + " skip"
    code, out = run("%s root A.Case 'needs root: mounts a disk'; "
                    "%s root B.Case 'needs root: gives a file away'" % (skip, skip))
    check(code == 0 and "2 case(s) or parts skipped" in out and "sudo make test" in out
          and "A.Case: needs root: mounts a disk" in out, "root skips listed and counted", out)
    command = "%s unavailable C.Case 'cannot run here, even as root: no namespace'" % skip
    for ci, status in (("", 0), ("true", 1)):
        env = dict(os.environ, CI=ci)
        code, out = run(command, env)
        check(code == status and "C.Case: cannot run here" in out,
              "a case root cannot run, CI=%r: status %d" % (ci, status), out)

    if failures:
        print("%d check(s) failed" % len(failures), file=sys.stderr)
        sys.exit(1)
    print("all checks passed")


if __name__ == "__main__":
    main()
