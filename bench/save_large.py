#!/usr/bin/env python3
"""A FILES.RA of 1 GB (8,521,760 records): the sample's records, then a hole, then
one record at the very end, as a board whose file was once grown by a tool leaves
it. zelo runs in an 80 x 25 pty on it; after Ins (a change) and Esc, Y saves. Per
binary: the time from start to the list, from Y to exit, zelo's peak RSS (from
wait4), the file's size on disk (du) before and after, and whether the far record
is still there; then the same under an address-space limit (ulimit -v) of --limit
MB. Prints one markdown table row per run.

  python3 bench/save_large.py --zelo LABEL=PATH [--zelo ...] --mksample PATH [--dir DIR]"""

import argparse
import os
import pty
import resource
import select
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from save import fresh, read_until  # noqa: E402

RECORDS = 8521760
SIZE = RECORDS * 126


def make_board(mksample, base):
    ra = fresh(mksample, base)
    files = os.path.join(ra, "FILES.RA")
    with open(files, "r+b") as f:
        f.truncate(200 * 126)  # the sample's records, then empty ones up to 200
        f.seek(SIZE - 126)
        f.write(b"\x03Far" + bytes(122))
    return ra, files


def du_kb(path):
    return os.stat(path).st_blocks // 2


def one_run(zelo, ra, files, limit_mb):
    env = {"PATH": os.environ["PATH"], "TERM": "xterm-256color", "RA": ra, "ESCDELAY": "25"}
    du_before = du_kb(files)
    started = time.perf_counter()
    pid, fd = pty.fork()
    if pid == 0:
        if limit_mb:
            limit = limit_mb << 20
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        os.chdir(ra)
        os.execvpe(zelo, [zelo], env)
    outcome = "saved"
    load = save = None
    try:
        read_until(fd, b"New uploads", 120)  # the list, with the sample's area 1
        load = time.perf_counter() - started
        os.write(fd, b"\x1b[2~")  # Ins
        time.sleep(0.1)
        os.write(fd, b"\x1b")
        read_until(fd, b"Save (Y/n)", 30)
        start = time.perf_counter()
        os.write(fd, b"Y")
        seen = b""
        while True:
            ready, _, _ = select.select([fd], [], [], 120)
            if not ready:
                outcome = "hung"
                break
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
            if b"Cannot save FILES.RA" in seen:
                outcome = "box: " + seen[seen.index(b"Cannot save"):].split(b"\x1b")[0].decode(
                    "ascii", "replace").strip()
                save = time.perf_counter() - start
                os.write(fd, b"\r")
                time.sleep(0.1)
                os.write(fd, b"\x1b")
                read_until(fd, b"Save (Y/n)", 30)
                os.write(fd, b"N")
                break
        _, status, usage = os.wait4(pid, 0)
        if save is None:
            save = time.perf_counter() - start
        if os.WIFSIGNALED(status):
            outcome = "killed by signal %d" % os.WTERMSIG(status)
        elif os.WEXITSTATUS(status) != 0 and outcome == "saved":
            outcome = "exit %d" % os.WEXITSTATUS(status)
    finally:
        os.close(fd)
    with open(files, "rb") as f:
        f.seek(SIZE - 126)
        far = f.read(4) == b"\x03Far"
        f.seek(0)
        first = f.read(1)
    if outcome == "saved" and first != b"\0":
        outcome = "saved nothing"
    return {"load": load, "save": save, "rss_kb": usage.ru_maxrss, "du_before": du_before,
            "du_after": du_kb(files), "far": far, "outcome": outcome,
            "size": os.stat(files).st_size}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zelo", action="append", required=True)
    parser.add_argument("--mksample", required=True)
    parser.add_argument("--dir", default=None, help="where the board goes (a real disk)")
    parser.add_argument("--limit", type=int, default=64, help="ulimit -v in MB for the last run")
    args = parser.parse_args()
    base = os.path.abspath(tempfile.mkdtemp(prefix="zelo-large-bench-", dir=args.dir))
    try:
        print("| zelo | limit | start to list (s) | Y to exit (s) | peak RSS (MB) | du before "
              "(KB) | du after (KB) | size after | far record | outcome |")
        print("|---|---|---:|---:|---:|---:|---:|---:|---|---|")
        for entry in args.zelo:
            label, path = entry.split("=", 1)
            for limit in (0, args.limit):
                ra, files = make_board(args.mksample, base)
                r = one_run(os.path.abspath(path), ra, files, limit)
                print("| %s | %s | %.2f | %.2f | %.1f | %d | %d | %d | %s | %s |" % (
                    label, "ulimit -v %d MB" % limit if limit else "none", r["load"] or 0,
                    r["save"] or 0, r["rss_kb"] / 1024, r["du_before"], r["du_after"], r["size"],
                    "kept" if r["far"] else "LOST", r["outcome"]), flush=True)
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
