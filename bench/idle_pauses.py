#!/usr/bin/env python3
"""Runs line_time_bench for one job, attaches strace once the measuring
starts, and tells how the tool's idle pauses ended: how many watched the
port, how many the port ended early, how many ran out, and how many ran out
with an answer already waiting: the read right after the pause returned
bytes, and the phone's write of them had returned before the pause ended
(in the order the tracer saw the two threads). The last must be 0.

    idle_pauses.py [--bench PATH] [--keep TRACE] fs|nor [115K|921K ...]

QNV_BENCH_BUILD_DIR: the build folder (build/default). Needs strace.

Only the tool's thread (the process's first) is read: the simulated phone
runs on another. The port is the descriptor of the pseudo-terminal the tool
holds when the measuring starts. An idle pause is the wait that follows a
port read whose own wait ran out; waits shorter than 1 ms (the set-up's
scaled pauses) are left out.
"""

import os
import re
import subprocess
import sys
import tempfile
import time

CALL = re.compile(r"^(\d+) (\w+)\((.*)$")
RESUMED = re.compile(r"^(\d+) <\.\.\. (\w+) resumed>(.*)$")
RESULT = re.compile(r"\)\s+= (-?\d+|\?)([^<]*)<([\d.]+)>\s*$")
TIMEOUT_NS = re.compile(r"\{tv_sec=(\d+), tv_nsec=(\d+)\}")
FDS = re.compile(r"\{fd=(\d+), events=")


def calls(path, tool):
    """The tool thread's system calls, whole, as they return: (name,
    arguments and result); and ("phone wrote", "") where a write of the
    phone's thread returns, in the order the tracer saw them."""
    pending = None
    with open(path, errors="replace") as trace:
        for line in trace:
            line = line.rstrip("\n")
            m = CALL.match(line)
            r = RESUMED.match(line)
            if m and m.group(1) != tool:
                if m.group(2) == "write" and not line.endswith("<unfinished ...>"):
                    yield "phone wrote", ""
            elif r and r.group(1) != tool:
                if r.group(2) == "write":
                    yield "phone wrote", ""
            elif m:
                name, rest = m.group(2), m.group(3)
                if rest.endswith("<unfinished ...>"):
                    pending = (name, rest[: -len("<unfinished ...>")])
                    continue
                yield name, rest
            elif r and r.group(1) == tool and pending:
                name, start = pending
                pending = None
                yield name, start + r.group(3)


def analyse(path, tool, port):
    expect = None  # what the next ppoll is: "read wait" or "pause"
    last_pause = None  # "ran out" or "woken", until the next read
    counts = dict(pauses=0, watched=0, woken=0, ran_out=0, outlived=0)
    for name, text in calls(path, tool):
        if name == "phone wrote":
            # An answer that came after the pause ended did not wait on it.
            if last_pause == "ran out":
                last_pause = "ran out, then the phone wrote"
            continue
        result = RESULT.search(text)
        value = result.group(1) if result else "?"
        if name == "read" and text.startswith(port + ","):
            if last_pause == "ran out" and value.isdigit() and int(value) > 0:
                counts["outlived"] += 1
            last_pause = None
            # A raw terminal without bytes reads 0 (or fails with EAGAIN).
            nothing = value == "0" or (value == "-1" and "EAGAIN" in text)
            expect = "read wait" if nothing else None
            continue
        if name != "ppoll":
            continue
        timeout = TIMEOUT_NS.search(text)
        ns = int(timeout.group(1)) * 10**9 + int(timeout.group(2)) if timeout else 0
        timed_out = value == "0"
        if expect == "read wait":
            expect = "pause" if timed_out else None
            continue
        if expect == "pause":
            expect = None
            if ns < 1_000_000:
                continue
            counts["pauses"] += 1
            if port in FDS.findall(text):
                counts["watched"] += 1
            if timed_out:
                counts["ran_out"] += 1
                last_pause = "ran out"
            else:
                counts["woken"] += 1
                last_pause = "woken"
    return counts


def port_descriptor(pid):
    """The pseudo-terminal the tool holds (the phone holds the master)."""
    folder = "/proc/%d/fd" % pid
    for fd in os.listdir(folder):
        try:
            if os.readlink(os.path.join(folder, fd)).startswith("/dev/pts/"):
                return fd
        except OSError:
            pass
    return None


def main():
    args = sys.argv[1:]
    build = os.environ.get("QNV_BENCH_BUILD_DIR", "build/default")
    bench = os.path.join(build, "bench", "line_time_bench")
    keep = None
    while args and args[0] in ("--bench", "--keep"):
        if args[0] == "--bench":
            bench = args[1]
        else:
            keep = args[1]
        args = args[2:]
    trace = keep or tempfile.mktemp(prefix="qnv-idle-pauses-", suffix=".strace")
    run = subprocess.Popen([bench] + args, stderr=subprocess.PIPE, text=True)
    tracer = None
    port = None
    try:
        for line in run.stderr:
            sys.stderr.write(line)
            if tracer is None and "measuring" in line:
                port = port_descriptor(run.pid)
                tracer = subprocess.Popen(
                    ["strace", "-f", "-T", "-e", "trace=ppoll,read,write", "-o", trace, "-p", str(run.pid)],
                    stderr=subprocess.DEVNULL,
                )
                time.sleep(0.5)  # attached well within the first pause
        if run.wait() != 0 or tracer is None or port is None:
            sys.exit("idle_pauses: the benchmark failed or never measured")
        tracer.wait()
        c = analyse(trace, str(run.pid), port)
    finally:
        if keep is None and os.path.exists(trace):
            os.unlink(trace)
    print(
        "idle pauses %(pauses)d: watching the port %(watched)d, ended by the port %(woken)d, "
        "ran out %(ran_out)d, ran out with an answer waiting %(outlived)d" % c
    )


if __name__ == "__main__":
    main()
