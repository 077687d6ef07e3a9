#!/usr/bin/env python3
"""The cost of one save: zelo runs in an 80 x 25 pty on a sample RA directory on the
disk of the working tree; after Ins (a change) and Esc, the time from sending Y to
the save question until the process has exited, median of --runs runs; then one
run under strace counts the system calls made after zelo read the Y, and the
fsyncs among them. Prints one markdown table row per binary.

  python3 bench/save.py --zelo LABEL=PATH [--zelo LABEL=PATH ...] --mksample PATH"""

import argparse
import os
import pty
import re
import select
import shutil
import statistics
import subprocess
import tempfile
import time


def read_until(fd, text, timeout=10.0):
    seen = b""
    end = time.time() + timeout
    while text not in seen:
        left = end - time.time()
        if left <= 0:
            raise RuntimeError("timed out waiting for %r" % text)
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                seen += os.read(fd, 65536)
            except OSError:
                break
    return seen


def one_run(command, ra, env_extra=None):
    """Runs command in a pty; returns seconds from Y to exit."""
    env = {"PATH": os.environ["PATH"], "TERM": "xterm-256color", "RA": ra, "ESCDELAY": "25"}
    env.update(env_extra or {})
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(ra)
        os.execvpe(command[0], command, env)
    try:
        read_until(fd, b"File Areas")
        os.write(fd, b"\x1b[2~")  # Ins
        time.sleep(0.05)
        os.write(fd, b"\x1b")
        read_until(fd, b"Save (Y/n)")
        start = time.perf_counter()
        os.write(fd, b"Y")
        # Drain until the pty closes, then reap.
        while True:
            try:
                if not os.read(fd, 65536):
                    break
            except OSError:
                break
        os.waitpid(pid, 0)
        return time.perf_counter() - start
    finally:
        os.close(fd)


def fresh(mksample, base):
    ra = os.path.join(base, "ra")
    shutil.rmtree(ra, ignore_errors=True)
    os.makedirs(ra)
    subprocess.run([mksample, ra], check=True)
    return ra


def syscalls_after_y(zelo, mksample, base):
    ra = fresh(mksample, base)
    log = os.path.join(base, "trace")
    one_run(["strace", "-f", "-o", log, zelo], ra)
    lines = open(log).read().splitlines()
    after = None
    for i, line in enumerate(lines):
        if re.search(r'read\(\d+, "Y"', line):
            after = lines[i + 1:]
    calls = [l for l in after if re.match(r"^\d+ +[a-z_0-9]+\(", l)]
    names = [re.match(r"^\d+ +([a-z_0-9]+)\(", l).group(1) for l in calls]
    return len(names), sum(1 for n in names if n in ("fsync", "fdatasync")), names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zelo", action="append", required=True, help="LABEL=PATH")
    parser.add_argument("--mksample", required=True)
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--dir", default=None, help="where the RA directory is made")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    base = os.path.abspath(tempfile.mkdtemp(prefix="zelo-save-bench-", dir=args.dir))
    print("| zelo | Y to exit, median (ms) | least, most (ms) | system calls after Y | fsyncs |")
    print("|---|---:|---:|---:|---:|")
    for entry in args.zelo:
        label, path = entry.split("=", 1)
        path = os.path.abspath(path)  # zelo and strace start in the RA directory
        times = []
        for _ in range(args.runs):
            ra = fresh(args.mksample, base)
            times.append(one_run([path], ra) * 1000)
        count, fsyncs, names = syscalls_after_y(path, args.mksample, base)
        print("| %s | %.2f | %.2f, %.2f | %d | %d |" % (label, statistics.median(times), min(times),
                                                     max(times), count, fsyncs))
        if args.verbose:
            print("    " + " ".join(names))
    shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
