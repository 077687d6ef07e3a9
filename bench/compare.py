#!/usr/bin/env python3
"""zelo's area list beside two peers that show a list in a terminal, measured in one
run with bench/ttybench.py: Debian's `dialog --menu` with the same 200 entries, and
`mc -u` on a directory of 200 files. Writes bench/README.md (the table, and zelo's
bytes per Down against the least that the changed cells need) and keeps each
program's figures (ttybench JSON) in bench/results/.

  python3 bench/compare.py [--zelo build/release/zelo] [--runs 5]
"""

import argparse
import datetime
import json
import os
import platform
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TTYBENCH = os.path.join(HERE, "ttybench.py")

# Code page 437 glyphs for 00h-1Fh and 7Fh; the rest is Python's cp437 codec.
LOW = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def glyphs(raw):
    return "".join(LOW[b] if b < 0x20 else "⌂" if b == 0x7F else bytes([b]).decode("cp437")
                   for b in raw)


def area_names(files_ra):
    with open(files_ra, "rb") as f:
        data = f.read()
    names = []
    for n in range(200):
        r = data[n * 126:(n + 1) * 126]
        names.append(glyphs(r[1:1 + min(r[0], 30)]) if r and r[0] else "")
    return names


def measure(label, command, args, out_dir, keys, quit_keys, cwd=None, env=()):
    json_file = os.path.join(out_dir, label + ".json")
    cmd = [sys.executable, TTYBENCH, "--runs", str(args.runs), "--count", str(args.count),
           "--idle-s", str(args.idle), "--quit", quit_keys, "--label", label,
           "--json-file", json_file]
    for k in keys:
        cmd += ["--key", k]
    if cwd:
        cmd += ["--cwd", cwd]
    for e in env:
        cmd += ["--env", e]
    subprocess.run(cmd + ["--"] + command, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    with open(json_file) as f:
        return json_file, json.load(f)


# --- the floor: what the cells that a Down changes need at the least -------------

def page(names, top, line):
    """The list's 17 page lines (text, selected) for TopArea top and the bar on line."""
    rows = []
    for k in range(1, 18):
        n = top + k - 1
        rows.append((" %-4d %-30s " % (n, names[n - 1] or "<empty>"), k == line))
    return rows


def marks(top):
    return ("↑" if top > 1 else " ") + ("↓" if top < 184 else " ")


def floor_bytes(before, after):
    """For each page line that differs: a cursor move to it, one SGR for its colours and
    the UTF-8 of its 37 characters; the more-marks likewise when they change."""
    total = 0
    (page0, marks0), (page1, marks1) = before, after
    for k, (a, b) in enumerate(zip(page0, page1)):
        if a == b:
            continue
        text, selected = b
        total += len("\x1b[%d;4H" % (k + 5))
        total += len("\x1b[34;47m" if selected else "\x1b[36;40m")
        total += len(text.encode("utf-8"))
    for i in range(2):
        if marks0[i] != marks1[i]:
            total += len("\x1b[22;%dH" % (28 + i)) + len("\x1b[96;40m") + len(marks1[i].encode())
    return total


def floors(names, presses):
    """Per Down from the first line of the first page: the floor of each press."""
    top, line, out = 1, 1, []
    for _ in range(presses):
        before = (page(names, top, line), marks(top))
        line += 1
        if line > 17:
            top, line = (top + 1, 17) if top < 184 else (top, 1)
        out.append(floor_bytes(before, (page(names, top, line), marks(top))))
    return out


# --- the table -----------------------------------------------------------------------

def fmt(x, nd=1):
    if x is None:
        return "–"
    return ("%." + str(nd) + "f") % x if isinstance(x, float) and nd else str(round(x))


def ratio(a, b):
    if a is None or b in (None, 0):
        return "–"
    return "%.2f" % (a / b)


def figures(result):
    s = result["summary"]
    k = s["keys"][0]
    return [("startup, settled (ms)", s["startup_settled_ms"], 1),
            ("startup output (bytes)", s["startup_bytes"], 0),
            ("bytes per Down, median", k["bytes_median"], 0),
            ("latency per Down, last byte, median (ms)", k["last_ms_median"], 2),
            ("idle CPU (% of a core, schedstat)", s["idle_cpu_pct_schedstat"], 3),
            ("peak memory, VmHWM (kB)", s["peak_rss_kb"], 0)]


def presses_of(result):
    """Bytes of every Down of every run, by press number."""
    by_press = {}
    for run in result["runs"]:
        if "error" in run:
            continue
        for i, p in enumerate(run["keys"][0]["presses"]):
            by_press.setdefault(i, []).append(p["bytes"])
    return [statistics.median(by_press[i]) for i in sorted(by_press)]


def versions():
    def first_line(cmd):
        try:
            return subprocess.run(cmd, capture_output=True, text=True).stdout.strip().split("\n")[0]
        except OSError:
            return "?"
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    commit = first_line(["git", "-C", ROOT, "describe", "--always", "--dirty"])
    return cpu, commit, first_line(["dialog", "--version"]), first_line(["mc", "--version"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--zelo", default=os.path.join(ROOT, "build", "release", "zelo"))
    parser.add_argument("--mksample", default=os.path.join(ROOT, "build", "release", "tools",
                                                           "zelo-mksample"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--count", type=int, default=20)
    parser.add_argument("--idle", type=float, default=3.0)
    parser.add_argument("--out", default=os.path.join(HERE, "README.md"))
    args = parser.parse_args()
    results = os.path.join(HERE, "results")
    os.makedirs(results, exist_ok=True)

    with tempfile.TemporaryDirectory() as work:
        ra = os.path.join(work, "ra")
        os.mkdir(ra)
        subprocess.run([args.mksample, ra], check=True, stdout=subprocess.DEVNULL)
        names = area_names(os.path.join(ra, "FILES.RA"))
        # The same 200 entries as a dialog menu of 17 lines, the height of zelo's page.
        menu = ["dialog", "--menu", "File Areas", "22", "50", "17"]
        for n, name in enumerate(names, 1):
            menu += [str(n), name or "<empty>"]
        files = os.path.join(work, "files")
        home = os.path.join(work, "home")
        os.mkdir(files)
        os.mkdir(home)
        for n in range(1, 201):
            open(os.path.join(files, "area%03d" % n), "w").close()

        runs = [
            ("zelo", [args.zelo], "<esc>", None, ["RA=" + ra]),
            ("dialog", menu, "<esc>", None, []),
            ("mc", ["mc", "-u"], "<f10><wait-300><enter>", files, ["HOME=" + home]),
        ]
        measured = {}
        for label, command, quit_keys, cwd, env in runs:
            print("measuring %s ..." % label, file=sys.stderr)
            measured[label] = measure(label, command, args, results, ["<down>"], quit_keys,
                                      cwd, env)

    zelo = figures(measured["zelo"][1])
    dialog = figures(measured["dialog"][1])
    mc = figures(measured["mc"][1])
    table = ["| | zelo | dialog --menu | zelo / dialog | mc | zelo / mc |",
             "|---|---:|---:|---:|---:|---:|"]
    for (name, z, nd), (_, d, _), (_, m, _) in zip(zelo, dialog, mc):
        table.append("| %s | %s | %s | %s | %s | %s |" % (name, fmt(z, nd), fmt(d, nd), ratio(z, d),
                                                          fmt(m, nd), ratio(z, m)))

    got = presses_of(measured["zelo"][1])
    least = floors(names, len(got))
    moves = [i for i in range(min(16, len(got)))]
    scrolls = [i for i in range(16, len(got))]
    z = statistics.median(got[i] for i in moves)
    f = statistics.median(least[i] for i in moves)
    floor_rows = ["| Down that moves the bar (2 lines change) | bytes |",
                  "|---|---:|",
                  "| zelo, median of %d presses (least, most) | %s (%s, %s) |" % (
                      len(moves), fmt(z, 0), fmt(min(got[i] for i in moves), 0),
                      fmt(max(got[i] for i in moves), 0)),
                  "| floor, median (least, most) | %s (%s, %s) |" % (
                      fmt(f, 0), fmt(min(least[i] for i in moves), 0),
                      fmt(max(least[i] for i in moves), 0)),
                  "| zelo / floor | %.2f |" % (z / f)]
    if scrolls:
        floor_rows.append("")
        floor_rows.append(
            "When the page scrolls (presses 17 to %d) zelo sends %s bytes (median); rewriting the "
            "17 lines and the marks whole would take %s, and zelo stays below that by sending only "
            "the cells that change within each line." % (
                len(got), fmt(statistics.median(got[i] for i in scrolls), 0),
                fmt(statistics.median(least[i] for i in scrolls), 0)))

    cpu, commit, dialog_version, mc_version = versions()
    text = """# Benchmarks

zelo's area list beside two programs that show a list in a terminal, all measured in one
run of `bench/compare.py` with `bench/ttybench.py` (80 x 25 pty, TERM=xterm-256color,
%(runs)d runs, medians; %(count)d presses of Down; idle window %(idle)g s):

- **zelo**: the release build on a sample RA directory from `zelo-mksample`;
- **dialog --menu**: Debian's dialog with the same 200 entries in a menu of 17 lines, the height
  of zelo's page;
- **mc -u**: Midnight Commander (no subshell) on a directory of 200 empty files.

The ratios are zelo's figure divided by the peer's: below 1 means zelo needs less. An idle
CPU of 0 has no ratio; all three block until input while they wait.

%(table)s

Bytes per Down against the floor: a Down within the page changes two page lines, the one
that loses the bar and the one that gets it. The floor is taken from those cells: for each of
the two lines a cursor move to it, one SGR for its colours and the UTF-8 of its 37
characters. (zelo's first press is below it: the background is already black there, so its
SGR is shorter.)

%(floor)s

Regenerate with `make bench` (or `python3 bench/compare.py`); the raw figures of every run
are in `bench/results/*.json` (`python3 bench/ttybench.py --compare bench/results/*.json`
prints them side by side).

Measured %(date)s on %(cpu)s, Linux %(kernel)s; zelo %(commit)s, %(dialog)s, %(mc)s.
""" % {"runs": args.runs, "count": args.count, "idle": args.idle, "table": "\n".join(table),
       "floor": "\n".join(floor_rows), "date": datetime.date.today().isoformat(), "cpu": cpu,
       "kernel": platform.release(), "commit": commit, "dialog": "dialog " + dialog_version,
       "mc": mc_version}
    with open(args.out, "w") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    main()
