#!/usr/bin/env python3
"""Measures a full-screen program on a pty of its own, as a terminal sees it.

  python3 bench/ttybench.py [options] -- COMMAND [ARGS...]
  python3 bench/ttybench.py --compare A.json B.json ...

One run: the program starts on an 80 x 25 pty; startup is the time to its first byte
and to the last byte before --quiet-ms of silence ("settled"; the silence itself is
not counted), and the bytes until then. Then each --pre key is sent and settled; then
each --key is pressed --count times, each press settled, with its bytes and the time
to its first and last byte. Then --idle-s seconds of nothing: the program's CPU in
that window (schedstat, all threads, as % of one core) and any byte it writes. Peak
memory is VmHWM just before --quit is sent; a program that does not end within 2 s
of it gets SIGTERM, then SIGKILL. --runs repeats it all; the summary holds medians.

Keys: text with backslash escapes ("\\x1b[B"), and names in angle brackets: <up>
<down> <left> <right> <home> <end> <pgup> <pgdn> <ins> <del> <f1>..<f10> <enter>
<esc> <tab> <bs>, and <wait-N> (N ms, reading on). Cursor keys follow the program's
cursor-key mode (ESC [?1h), as xterm's do. With --timeline, each press also lists
its writes grouped into bursts (a gap of --burst-gap-ms ends one): for a slide, the
number of frames, their span and their bytes.

The program gets PATH, HOME, LANG=C.UTF-8, TERM (--term) and each --env. Nothing
the program asks the terminal is answered unless --answer (device attributes and the
cursor position, fixed replies). Standard library only."""

import argparse
import errno
import fcntl
import json
import os
import re
import select
import signal
import statistics
import struct
import sys
import termios
import time

NAMED = {
    "up": ("\x1b[A", "\x1bOA"), "down": ("\x1b[B", "\x1bOB"),
    "right": ("\x1b[C", "\x1bOC"), "left": ("\x1b[D", "\x1bOD"),
    "home": ("\x1b[H", "\x1bOH"), "end": ("\x1b[F", "\x1bOF"),
    "pgup": ("\x1b[5~",), "pgdn": ("\x1b[6~",), "ins": ("\x1b[2~",), "del": ("\x1b[3~",),
    "f1": ("\x1bOP",), "f2": ("\x1bOQ",), "f3": ("\x1bOR",), "f4": ("\x1bOS",),
    "f5": ("\x1b[15~",), "f6": ("\x1b[17~",), "f7": ("\x1b[18~",), "f8": ("\x1b[19~",),
    "f9": ("\x1b[20~",), "f10": ("\x1b[21~",),
    "enter": ("\r",), "esc": ("\x1b",), "tab": ("\t",), "bs": ("\x7f",),
}
TOKEN = re.compile(r"<([A-Za-z0-9-]+)>")
# What the program writes that the terminal would act on: the cursor-key mode, and the
# queries --answer replies to (DA1, DA2, DSR).
WATCH = re.compile(rb"\x1b\[\?1([hl])|\x1b\[(>?)0?c|\x1b\[([56])n")


def parse_keys(keys):
    """Key text as a list of parts: a string, ("key", name) or ("wait", seconds)."""
    parts, at = [], 0
    for m in TOKEN.finditer(keys):
        if m.start() > at:
            parts.append(unescape(keys[at:m.start()]))
        name = m.group(1).lower()
        wait = re.fullmatch(r"wait-([0-9]+)", name)
        if wait:
            parts.append(("wait", int(wait.group(1)) / 1000))
        elif name in NAMED:
            parts.append(("key", name))
        else:
            raise ValueError("unknown key <%s> in %r (a literal < is \\x3c)" % (m.group(1), keys))
        at = m.end()
    if at < len(keys):
        parts.append(unescape(keys[at:]))
    return parts


def unescape(text):
    return text.encode("latin-1", "backslashreplace").decode("unicode_escape")


def median(values):
    values = [v for v in values if v is not None]
    return round(statistics.median(values), 3) if values else None


def sched_ns(pid):
    """CPU time of every thread of pid, in ns (schedstat), or None once it is gone."""
    total = 0
    try:
        for tid in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return None
    return total


def peak_rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class Program:
    """The program on the child side of a pty; every read is kept with its time."""

    def __init__(self, command, env, cwd, columns, rows, answer):
        self.answer = answer
        self.cursor_keys_app = False
        self.reads = []  # (monotonic time, bytes)
        self.out = bytearray()
        self.status = None
        self.pid, self.fd = self._spawn(command, env, cwd, columns, rows)
        self.started = time.monotonic()

    @staticmethod
    def _spawn(command, env, cwd, columns, rows):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        pid = os.fork()
        if pid == 0:
            try:
                os.close(master)
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                if cwd:
                    os.chdir(cwd)
                for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE):
                    signal.signal(sig, signal.SIG_DFL)
                os.execvpe(command[0], command, env)
            finally:
                os._exit(127)
        os.close(slave)
        os.set_blocking(master, False)
        return pid, master

    def alive(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
        return self.status is None

    def read_until(self, end):
        """Reads what comes until monotonic time end; returns [(time, count)] of the reads,
        as soon as there was at least one."""
        got = []
        while not got and time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], min(0.05, max(0, end - time.monotonic())))
            if not ready:
                if not self.alive():
                    time.sleep(min(0.02, max(0, end - time.monotonic())))
                continue
            while True:
                try:
                    data = os.read(self.fd, 65536)
                except OSError as e:
                    if e.errno == errno.EAGAIN:
                        break
                    data = b""  # EIO: the program closed its side
                if not data:
                    self.alive()
                    time.sleep(min(0.02, max(0, end - time.monotonic())))
                    break
                now = time.monotonic()
                self.reads.append((now, len(data)))
                self.out += data
                got.append((now, len(data)))
                self._watch(data)
        return got

    def _watch(self, data):
        for m in WATCH.finditer(data):
            if m.group(1):
                self.cursor_keys_app = m.group(1) == b"h"
            elif self.answer and m.group(2) is not None:
                self.write(b"\x1b[>0;95;0c" if m.group(2) else b"\x1b[?62;22c")
            elif self.answer and m.group(3):
                self.write(b"\x1b[1;1R" if m.group(3) == b"6" else b"\x1b[0n")

    def write(self, data):
        while data:
            try:
                data = data[os.write(self.fd, data):]
            except BlockingIOError:
                self.read_until(time.monotonic() + 0.01)

    def send(self, parts):
        """Sends key text, pausing at its waits (still reading); returns the time of
        its first byte and the reads meanwhile."""
        first, got = None, []
        for part in parts:
            if isinstance(part, tuple) and part[0] == "wait":
                end = time.monotonic() + part[1]
                while time.monotonic() < end:
                    got += self.read_until(end)
                continue
            if isinstance(part, tuple):
                forms = NAMED[part[1]]
                text = forms[1] if self.cursor_keys_app and len(forms) > 1 else forms[0]
            else:
                text = part
            first = first or time.monotonic()
            self.write(text.encode("utf-8"))
        return first or time.monotonic(), got

    def settle(self, since, quiet, first_wait, limit, got=()):
        """Reads until quiet seconds pass after the last byte (first_wait if none comes);
        times in ms from since."""
        first = got[0][0] if got else None
        last = got[-1][0] if got else None
        count = sum(n for _, n in got)
        give_up = since + limit
        while True:
            end = min(give_up, since + max(first_wait, quiet) if last is None else last + quiet)
            if time.monotonic() >= end or not self.alive():
                break
            for t, n in self.read_until(end):
                first = first or t
                last, count = t, count + n
        ms = lambda t: None if t is None else round((t - since) * 1000, 3)
        return {"first_ms": ms(first), "last_ms": ms(last), "bytes": count}

    def end(self, quit_parts):
        """Sends the quit keys; whatever has not ended 2 s later is ended by signal."""
        ended = {"quit_ms": None, "signal": None}
        if self.alive() and quit_parts:
            sent, _ = self.send(quit_parts)
            deadline = time.monotonic() + 2
            while time.monotonic() < deadline and self.alive():
                self.read_until(min(deadline, time.monotonic() + 0.05))
            if not self.alive():
                ended["quit_ms"] = round((time.monotonic() - sent) * 1000, 1)
        for sig in (signal.SIGTERM, signal.SIGKILL):
            if not self.alive():
                break
            os.kill(self.pid, sig)
            ended["signal"] = sig.name
            deadline = time.monotonic() + 1
            while time.monotonic() < deadline and self.alive():
                time.sleep(0.01)
        os.close(self.fd)
        if os.WIFEXITED(self.status or 0):
            ended["exit"] = os.WEXITSTATUS(self.status or 0)
        elif self.status is not None and os.WIFSIGNALED(self.status):
            ended["exit_signal"] = os.WTERMSIG(self.status)
        return ended


def bursts(reads, since, gap):
    """Reads as bursts: [writes, first ms, span ms, bytes] each."""
    out = []
    for t, n in reads:
        if out and (t - out[-1][4]) * 1000 <= gap:
            b = out[-1]
            b[0], b[2], b[3], b[4] = b[0] + 1, round((t - b[5]) * 1000, 1), b[3] + n, t
        else:
            out.append([1, round((t - since) * 1000, 1), 0.0, n, t, t])
    return [b[:4] for b in out]


def measure_once(args, env):
    quiet, first_wait, limit = args.quiet_ms / 1000, args.first_ms / 1000, 15
    program = Program(args.command, env, args.cwd, args.cols, args.rows, args.answer)
    run = {"loadavg": os.getloadavg()[0]}
    try:
        run["startup"] = program.settle(program.started, quiet, limit, limit + 10)
        ns = sched_ns(program.pid)
        run["startup"]["cpu_ms"] = None if ns is None else round(ns / 1e6, 2)
        for keys in args.pre:
            sent, got = program.send(parse_keys(keys))
            program.settle(sent, quiet, first_wait, limit, got)
        run["keys"] = []
        for keys in args.key:
            parts, presses = parse_keys(keys), []
            for _ in range(args.count):
                if not program.alive():
                    break
                start = len(program.reads)
                sent, got = program.send(parts)
                press = program.settle(sent, quiet, first_wait, limit, got)
                if args.timeline:
                    press["bursts"] = bursts(program.reads[start:], sent, args.burst_gap_ms)
                presses.append(press)
            run["keys"].append({
                "key": keys, "presses": presses,
                "bytes_median": median([p["bytes"] for p in presses]),
                "bytes_max": max((p["bytes"] for p in presses), default=None),
                "first_ms_median": median([p["first_ms"] for p in presses]),
                "last_ms_median": median([p["last_ms"] for p in presses]),
                "last_ms_max": max((p["last_ms"] for p in presses if p["last_ms"] is not None),
                                   default=None)})
        if args.idle_s > 0 and program.alive():
            before, count = sched_ns(program.pid), 0
            began = time.monotonic()
            end = began + args.idle_s
            while time.monotonic() < end and program.alive():
                count += sum(n for _, n in program.read_until(end))
            after = sched_ns(program.pid)
            spent = time.monotonic() - began
            run["idle"] = {"seconds": round(spent, 2), "bytes": count,
                           "cpu_pct_schedstat": None if None in (before, after) else
                           round((after - before) / 1e9 / spent * 100, 4)}
        run["peak_rss_kb"] = peak_rss_kb(program.pid)
        if not program.alive():
            run["error"] = "the program ended before the end of the measurement"
    finally:
        run["end"] = program.end(parse_keys(args.quit) if args.quit else [])
    return run


def summarize(runs):
    ok = [r for r in runs if "startup" in r]
    pick = lambda f: median([f(r) for r in ok])
    summary = {
        "runs": len(runs), "runs_ok": sum("error" not in r for r in runs),
        "startup_first_ms": pick(lambda r: r["startup"]["first_ms"]),
        "startup_settled_ms": pick(lambda r: r["startup"]["last_ms"]),
        "startup_bytes": pick(lambda r: r["startup"]["bytes"]),
        "idle_cpu_pct_schedstat": pick(lambda r: r.get("idle", {}).get("cpu_pct_schedstat")),
        "idle_bytes": pick(lambda r: r.get("idle", {}).get("bytes")),
        "peak_rss_kb": pick(lambda r: r.get("peak_rss_kb")),
        "keys": []}
    for i in range(max((len(r.get("keys", [])) for r in ok), default=0)):
        series = [r["keys"][i] for r in ok if len(r.get("keys", [])) > i]
        summary["keys"].append({
            "key": series[0]["key"],
            "bytes_median": median([k["bytes_median"] for k in series]),
            "bytes_max": max((k["bytes_max"] for k in series if k["bytes_max"] is not None),
                             default=None),
            "first_ms_median": median([k["first_ms_median"] for k in series]),
            "last_ms_median": median([k["last_ms_median"] for k in series]),
            "last_ms_max": max((k["last_ms_max"] for k in series if k["last_ms_max"] is not None),
                               default=None)})
    return summary


def show(x, digits=1):
    return "-" if x is None else ("%.*f" % (digits, x) if isinstance(x, float) else str(x))


def print_run(n, run):
    st = run.get("startup", {})
    print("-- run %d (load %.2f)" % (n, run["loadavg"]))
    print("  startup: first byte %s ms, settled %s ms, %s bytes, cpu %s ms" % (
        show(st.get("first_ms")), show(st.get("last_ms")), st.get("bytes"), show(st.get("cpu_ms"), 2)))
    for k in run.get("keys", []):
        print("  key %r x%d: bytes median %s (max %s), first byte median %s ms, last byte "
              "median %s ms (max %s)" % (k["key"], len(k["presses"]), show(k["bytes_median"]),
                                          k["bytes_max"], show(k["first_ms_median"], 2),
                                          show(k["last_ms_median"], 2), show(k["last_ms_max"], 2)))
        print("    bytes per press: " + " ".join(str(p["bytes"]) for p in k["presses"]))
        for i, p in enumerate(k["presses"]):
            for writes, at, span, count in p.get("bursts", []):
                print("    press %d: %d write(s) from %.1f ms over %.1f ms, %d bytes" % (
                    i + 1, writes, at, span, count))
    if "idle" in run:
        i = run["idle"]
        print("  idle: %s s, cpu %s %% of a core (schedstat), %d bytes" % (
            i["seconds"], show(i["cpu_pct_schedstat"], 3), i["bytes"]))
    print("  peak memory (VmHWM): %s kB; end: %s" % (run.get("peak_rss_kb"), run["end"]))
    if "error" in run:
        print("  ERROR: " + run["error"])


def compare(files):
    head = ["label", "settled ms", "start B", "key B med", "key B max", "key last ms",
            "idle % (ns)", "peak kB", "runs"]
    rows = [head]
    for name in files:
        with open(name) as f:
            data = json.load(f)
        s = data["summary"]
        k = s["keys"][0] if s["keys"] else {}
        rows.append([data["label"], show(s["startup_settled_ms"]), show(s["startup_bytes"], 0),
                     show(k.get("bytes_median"), 0), show(k.get("bytes_max")),
                     show(k.get("last_ms_median"), 2), show(s["idle_cpu_pct_schedstat"], 3),
                     show(s["peak_rss_kb"], 0), str(s["runs"])])
    widths = [max(len(r[i]) for r in rows) for i in range(len(head))]
    for r in rows:
        print("  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths))))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0], epilog=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    parser.add_argument("--key", action="append", default=[], help="keys pressed --count times")
    parser.add_argument("--count", type=int, default=20)
    parser.add_argument("--pre", action="append", default=[], help="keys sent before measuring")
    parser.add_argument("--quit", help="keys that end the program")
    parser.add_argument("--quiet-ms", type=float, default=150, help="silence that means settled")
    parser.add_argument("--first-ms", type=float, default=1000,
                        help="how long a press waits for its first byte")
    parser.add_argument("--idle-s", type=float, default=3)
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for the program")
    parser.add_argument("--cwd")
    parser.add_argument("--term", default="xterm-256color")
    parser.add_argument("--cols", type=int, default=80)
    parser.add_argument("--rows", type=int, default=25)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--answer", action="store_true", help="answer DA and DSR queries")
    parser.add_argument("--timeline", action="store_true", help="each press's writes as bursts")
    parser.add_argument("--burst-gap-ms", type=float, default=100)
    parser.add_argument("--label")
    parser.add_argument("--json-file", help="also write every figure to this file")
    parser.add_argument("--compare", nargs="+", metavar="JSON", help="a table of saved figures")
    args = parser.parse_args(argv)
    if args.compare:
        compare(args.compare)
        return 0
    if args.command[:1] == ["--"]:
        args.command = args.command[1:]
    if not args.command:
        parser.error("no command (ttybench.py [options] -- COMMAND ...)")
    if "/" in args.command[0]:
        args.command[0] = os.path.abspath(args.command[0])  # before --cwd moves the program
    for keys in args.key + args.pre + ([args.quit] if args.quit else []):
        try:
            parse_keys(keys)
        except ValueError as e:
            parser.error(str(e))
    env = {k: os.environ[k] for k in ("PATH", "HOME") if k in os.environ}
    env.update(TERM=args.term, LANG="C.UTF-8")
    for pair in args.env:
        name, _, value = pair.partition("=")
        env[name] = value
    label = args.label or os.path.basename(args.command[0])
    print("ttybench: %s [%dx%d TERM=%s, settled after %g ms of silence]" % (
        " ".join(args.command), args.cols, args.rows, args.term, args.quiet_ms))
    runs = []
    for n in range(1, args.runs + 1):
        runs.append(measure_once(args, env))
        print_run(n, runs[-1])
        sys.stdout.flush()
    summary = summarize(runs)
    if args.runs > 1:
        k = summary["keys"][0] if summary["keys"] else {}
        print("== %s, medians of %d runs: startup settled %s ms, %s bytes; key %s: %s bytes, "
              "last byte %s ms; idle cpu %s %%; peak %s kB" % (
                  label, args.runs, show(summary["startup_settled_ms"]),
                  show(summary["startup_bytes"], 0), k.get("key"), show(k.get("bytes_median"), 0),
                  show(k.get("last_ms_median"), 2), show(summary["idle_cpu_pct_schedstat"], 3),
                  show(summary["peak_rss_kb"], 0)))
    if args.json_file:
        with open(args.json_file, "w") as f:
            json.dump({"tool": "ttybench", "label": label, "command": args.command,
                       "settings": {k: getattr(args, k) for k in (
                           "key", "count", "pre", "quit", "quiet_ms", "idle_s", "term", "cols",
                           "rows", "answer")},
                       "env": {k: v for k, v in env.items()
                               if k in ("TERM", "LANG") or "%s=%s" % (k, v) in args.env},
                       "summary": summary, "runs": runs}, f, indent=1)
    return 0 if all("error" not in r for r in runs) else 2


if __name__ == "__main__":
    sys.exit(main())
