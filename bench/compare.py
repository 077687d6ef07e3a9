#!/usr/bin/env python3
"""zelo's area list beside two peers that show a list in a terminal, measured in one
run with bench/ttybench.py: Debian's `dialog --menu` with the same 200 entries, and
`mc -u` on a directory of 200 files. Writes bench/README.md (the table, and zelo's
bytes per Down against the least that the changed cells need) and keeps each
program's figures (ttybench JSON) in bench/results/. Then the bytes of the same
moves for zelo, dialog, mc and whiptail with bench/termbytes.py, whose terminal model
answers like xterm (TERM=xterm-256color) or like tmux 3.3a (TERM=tmux-256color): zelo
with its default colours and with the terminal's own sixteen, and beside it, with
--before, another build of zelo (main as it was) in the same run.

  python3 bench/compare.py [--zelo build/release/zelo] [--before OLD/zelo] [--runs 5]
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
sys.path.insert(0, HERE)
import termbytes  # noqa: E402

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


def measure(label, command, args, out_dir, keys, quit_keys, work, cwd=None, env=()):
    json_file = os.path.join(out_dir, label + ".json")
    cmd = [sys.executable, TTYBENCH, "--runs", str(args.runs), "--count", str(args.count),
           "--idle-s", str(args.idle), "--quit", quit_keys, "--label", label,
           "--json-file", json_file, "--answer"]
    for k in keys:
        cmd += ["--key", k]
    if cwd:
        cmd += ["--cwd", cwd]
    for e in env:
        cmd += ["--env", e]
    subprocess.run(cmd + ["--"] + command, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    # The figures are kept in the repository: the scratch folder's name and where this
    # clone is are of no use there (paths in the clone are kept relative to it).
    with open(json_file) as f:
        text = f.read().replace(work, "<scratch>").replace(ROOT + os.sep, "")
    with open(json_file, "w") as f:
        f.write(text)
    return json_file, json.loads(text)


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


# The one SGR per line in the colour forms TERM=xterm-256color gets: the PC colours as
# entries of the 256-colour cube (blue 19, cyan 37, light grey 248, bright cyan 87,
# black 16), each a longer form than the 16-colour ESC[34;47m.
SGR_BAR = "\x1b[38;5;19;48;5;248m"
SGR_LINE = "\x1b[38;5;37;48;5;16m"
SGR_MARKS = "\x1b[38;5;87;48;5;16m"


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
        total += len(SGR_BAR if selected else SGR_LINE)
        total += len(text.encode("utf-8"))
    for i in range(2):
        if marks0[i] != marks1[i]:
            total += len("\x1b[22;%dH" % (28 + i)) + len(SGR_MARKS) + len(marks1[i].encode())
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


# --- bytes of the list's moves, the terminal model answering ----------------------

BYTE_FIGURES = [
    ("first frame (bytes)", lambda r: r["first_frame"], 0),
    ("one-row bar move (bytes, median of the first 16 Downs)",
     lambda r: statistics.median(r["down"][:16]), 0),
    ("Down, bytes per press, mean of 100 (16 bar moves, 84 scrolls)",
     lambda r: statistics.mean(r["down"]), 0),
    ("PgDn, bytes per press, mean of 20", lambda r: statistics.mean(r["pgdn"]), 0),
    ("resize 100x30 -> 80x25, redraw (bytes)", lambda r: r["resize"], 0),
]


def measure_bytes(command, env, cwd, answer, term, quit_keys):
    environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                   "HOME": os.environ.get("HOME", "/"), "TERM": term, "LANG": "C.UTF-8"}
    environment.update(e.split("=", 1) for e in env)
    return termbytes.measure(command, environment, cwd, answer, quit_keys)


def bytes_tables(zelo_runs, peers):
    """One table per terminal: zelo's columns, the peers', then zelo's ratios to the
    build before; and whether the builds brought the same cells."""
    tables, same = [], []
    for term, answer in (("xterm-256color", "xterm"), ("tmux-256color", "tmux")):
        columns = []
        for label, command, env in zelo_runs:
            print("bytes: %s, %s ..." % (label, term), file=sys.stderr)
            columns.append((label, measure_bytes(command, env, None, answer, term, b"\x1b")))
        for label, command, cwd, env, quit_keys in peers:
            print("bytes: %s, %s ..." % (label, term), file=sys.stderr)
            try:
                columns.append((label, measure_bytes(command, env, cwd, answer, term, quit_keys)))
            except (OSError, KeyError) as e:
                print("  %s: %s" % (label, e), file=sys.stderr)
        by_label = dict(columns)
        pairs = [(now, before) for now, before in
                 (("zelo", "zelo before"), ("zelo, own 16", "zelo before, own 16"))
                 if before in by_label]
        head = [label for label, _ in columns] + ["%s / %s" % p for p in pairs]
        rows = ["| TERM=%s, answering like %s | %s |" % (
                    term, "xterm" if answer == "xterm" else "tmux 3.3a", " | ".join(head)),
                "|---|" + "---:|" * len(head)]
        for name, get, nd in BYTE_FIGURES:
            cells = [fmt(get(r), nd) for _, r in columns]
            for now, before in pairs:
                b = get(by_label[before])
                cells.append("%.0f %%" % (100 * get(by_label[now]) / b) if b else "–")
            rows.append("| %s | %s |" % (name, " | ".join(cells)))
        tables.append("\n".join(rows))
        for now, before in pairs:
            steps = len(by_label[now]["cells"])
            differ = sum(a != b for a, b in zip(by_label[now]["cells"],
                                                by_label[before]["cells"]))
            same.append("%s against %s, %s: %d of %d screens differ" % (
                now, before, term, differ, steps))
    return tables, same


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--zelo", default=os.path.join(ROOT, "build", "release", "zelo"))
    parser.add_argument("--mksample", default=os.path.join(ROOT, "build", "release", "tools",
                                                           "zelo-mksample"))
    parser.add_argument("--before", help="another zelo build measured beside it (bytes only)")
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
                                      work, cwd, env)

        zelo_runs = [("zelo", [args.zelo], ["RA=" + ra]),
                     ("zelo, own 16", [args.zelo], ["RA=" + ra, "ZELO_TERMINAL_PALETTE=1"])]
        if args.before:
            zelo_runs += [("zelo before", [args.before], ["RA=" + ra]),
                          ("zelo before, own 16", [args.before],
                           ["RA=" + ra, "ZELO_TERMINAL_PALETTE=1"])]
        whiptail = ["whiptail", "--menu", "File Areas", "22", "50", "17"] + menu[6:]
        peers = [("dialog", menu, None, [], b"\x1b"),
                 ("mc", ["mc", "-u"], files, ["HOME=" + home], b"\x1b[21~"),
                 ("whiptail", whiptail, None, [], b"\x1b")]
        tables, same = bytes_tables(zelo_runs, peers)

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
%(runs)d runs, medians; %(count)d presses of Down; idle window %(idle)g s; the terminal's
answers to the programs' questions given at once, as a local terminal does):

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

## Bytes of the list's moves, the terminal answering

The same programs through `bench/termbytes.py`: its terminal model (the tests' own,
`tests/terminals/vt.py`) replays every byte and answers what the program asks as the
terminal named would, the cursor position from its own cursor; so the repeat that zelo
asks about at start is answered truly (xterm repeats any glyph; tmux 3.3a only ASCII,
and its entry has no back-colour erase). zelo's colours: the default (the 256-colour
cube where terminfo has 256 colours) and `ZELO_TERMINAL_PALETTE=1` (the terminal's own
sixteen). The first frame includes the start-up questions; a Down series starts on the
list's first line (16 bar moves, then the page scrolls), the PgDn series in a session
of its own.

%(bytes)s

The cells: the model's screen after every step (first frame, each press, the resize),
compared between the builds: %(same)s.

Regenerate with `make bench` (or `python3 bench/compare.py`); the raw figures of every run
are in `bench/results/*.json` (`python3 bench/ttybench.py --compare bench/results/*.json`
prints them side by side).

Measured %(date)s on %(cpu)s, Linux %(kernel)s; zelo %(commit)s, %(dialog)s, %(mc)s.
""" % {"runs": args.runs, "count": args.count, "idle": args.idle, "table": "\n".join(table),
       "floor": "\n".join(floor_rows), "date": datetime.date.today().isoformat(), "cpu": cpu,
       "kernel": platform.release(), "commit": commit, "dialog": "dialog " + dialog_version,
       "mc": mc_version, "bytes": "\n\n".join(tables),
       "same": "; ".join(same) if same else "(no --before build)"}
    with open(args.out, "w") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    main()
