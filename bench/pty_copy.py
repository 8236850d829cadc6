#!/usr/bin/env python3
"""Copies a file through a fresh pseudo-terminal pair as fast as the kernel
lets it: a raw slave written in pieces of PIECE bytes, the master read on
another thread. Prints the seconds the copy took.

    pty_copy.py FILE [PIECE]
"""

import os
import pty
import sys
import threading
import time
import tty


def main():
    path = sys.argv[1]
    piece = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    with open(path, "rb") as f:
        data = f.read()
    master, slave = pty.openpty()
    tty.setraw(slave)
    total = len(data)
    received = [0]

    def drain():
        while received[0] < total:
            received[0] += len(os.read(master, 1 << 16))

    reader = threading.Thread(target=drain)
    start = time.monotonic()
    reader.start()
    view = memoryview(data)
    sent = 0
    while sent < total:
        sent += os.write(slave, view[sent : sent + piece])
    reader.join()
    print("%.3f" % (time.monotonic() - start))


if __name__ == "__main__":
    main()
