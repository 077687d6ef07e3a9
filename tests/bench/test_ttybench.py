"""bench/ttybench.py against a program whose output is known: the figures of bench/
count what the program wrote, per press, with the key forms a terminal sends."""

import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TTYBENCH = os.path.join(HERE, "..", "..", "bench", "ttybench.py")

# 1000 + 234 bytes at start, in two writes; then cursor-key mode on (5 bytes): a Down
# must then come as ESC O B, answered with 150 bytes in two writes; any other key is
# answered with 7; q ends it with code 7.
PROGRAM = r'''
import os, sys, time, tty
tty.setraw(0)
os.write(1, b"A" * 1000)
time.sleep(0.05)
os.write(1, b"B" * 234 + b"\x1b[?1h")
while True:
    key = os.read(0, 16)
    if key == b"q":
        sys.exit(7)
    if key == b"\x1bOB":
        os.write(1, b"x" * 100)
        time.sleep(0.03)
        os.write(1, b"y" * 50)
    else:
        os.write(1, b"?" * 7)
'''


def measure(*options):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "figures.json")
        result = subprocess.run([sys.executable, TTYBENCH, "--json-file", out, *options,
                                 "--", sys.executable, "-c", PROGRAM],
                                stdout=subprocess.PIPE, text=True, timeout=120)
        with open(out) as f:
            return result.returncode, json.load(f)


def main():
    failures = []

    def check(condition, what, got):
        if not condition:
            failures.append("%s: got %r" % (what, got))
            print("FAIL: %s: got %r" % (what, got), file=sys.stderr)

    code, figures = measure("--key", "<down>", "--key", "z", "--count", "4", "--idle-s", "0.3",
                            "--quit", "q", "--runs", "2", "--timeline", "--burst-gap-ms", "20")
    check(code == 0, "a clean measurement exits 0", code)
    run = figures["runs"][0]
    check(run["startup"]["bytes"] == 1239, "startup bytes, both writes and the mode", run["startup"])
    down, other = run["keys"]
    check([p["bytes"] for p in down["presses"]] == [150] * 4,
          "bytes per Down, sent in cursor-key mode", [p["bytes"] for p in down["presses"]])
    check([len(p["bursts"]) for p in down["presses"]] == [2] * 4,
          "each Down's two writes as two bursts", [p.get("bursts") for p in down["presses"]])
    check([p["bytes"] for p in other["presses"]] == [7] * 4, "bytes per other key",
          [p["bytes"] for p in other["presses"]])
    check(run["idle"]["bytes"] == 0, "nothing written while idle", run["idle"])
    check(run["end"].get("exit") == 7 and run["end"]["signal"] is None,
          "the quit key ends it with its own code", run["end"])
    summary = figures["summary"]
    check(summary["runs"] == 2 and summary["startup_bytes"] == 1239
          and summary["keys"][0]["bytes_median"] == 150, "the summary's medians", summary)

    # A program that ignores the quit key is ended, and the run says it did not end itself.
    code, figures = measure("--key", "z", "--count", "1", "--idle-s", "0", "--quit", "x")
    check(figures["runs"][0]["end"]["signal"] == "SIGTERM", "ended by SIGTERM",
          figures["runs"][0]["end"])

    if failures:
        print("%d check(s) failed" % len(failures), file=sys.stderr)
        sys.exit(1)
    print("all checks passed")


if __name__ == "__main__":
    main()
