"""Records the bytes of the keys typed in this terminal, up to a q, into a file:
what the terminal sends once the program before it has given it back.

    python3 keybytes.py FILE      (FILE.done appears when it is finished)"""

import os
import sys
import termios
import tty

path = sys.argv[1]
stdin = sys.stdin.fileno()
saved = termios.tcgetattr(stdin)
tty.setraw(stdin)
open(path + ".ready", "w").close()
data = b""
try:
    while not data.endswith(b"q"):
        chunk = os.read(stdin, 64)
        if not chunk:
            break
        data += chunk
finally:
    termios.tcsetattr(stdin, termios.TCSAFLUSH, saved)
    with open(path, "wb") as f:
        f.write(data[:-1] if data.endswith(b"q") else data)
    open(path + ".done", "w").close()
