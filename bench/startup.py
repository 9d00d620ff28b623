#!/usr/bin/env python3
"""Time to first paint of the program against the smallest GTK + WebKitGTK window.

Usage: bench/startup.py [--build build] [--runs 10] [--also NAME=PROGRAM ...]

Starts one Xvfb for the whole run, then starts the baseline
(build/bench_startup_baseline, whose web view has the program's settings)
and the program (build/korvalinth) in rounds,
each --runs times after one unmeasured warm-up each, in a new shuffled order
every round; --also adds another
build of the program (say, of an older commit) to the same rounds. A run's time is from just
before the process is spawned to the first-paint line it prints (see
src/platform/gtk/first_paint.hpp); both clocks are CLOCK_MONOTONIC. Prints the
medians, the median of the per-round differences, and the load average.
"""

import argparse
import os
import random
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time

LINE = "first-paint-monotonic-ns "
TIMEOUT_S = 60.0
# The program, at most this much later than the baseline (between the medians).
TARGET_MS = 30.0


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=[write_fd],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(write_fd)
    display = b""
    while not display.endswith(b"\n"):
        ready, _, _ = select.select([read_fd], [], [], 20)
        chunk = os.read(read_fd, 64) if ready else b""
        if not chunk:
            xvfb.kill()
            sys.exit("Xvfb did not start")
        display += chunk
    os.close(read_fd)
    return xvfb, ":" + display.decode().strip()


def time_one(program, env):
    """Milliseconds from spawn to the first-paint line."""
    start = time.monotonic_ns()
    proc = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + TIMEOUT_S
        pending = b""
        while True:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([proc.stdout], [], [], max(0.0, left))
            chunk = os.read(proc.stdout.fileno(), 65536) if ready else b""
            if not chunk:
                sys.exit(f"{program}: no first paint within {TIMEOUT_S:.0f} s")
            pending += chunk
            for raw in pending.split(b"\n")[:-1]:
                line = raw.decode(errors="replace")
                if line.startswith(LINE):
                    return (int(line[len(LINE):]) - start) / 1e6
            pending = pending[pending.rfind(b"\n") + 1:]
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        proc.stdout.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PROGRAM")
    args = parser.parse_args()
    programs = {
        "baseline": os.path.join(args.build, "bench_startup_baseline"),
        "korvalinth": os.path.join(args.build, "korvalinth"),
    }
    for extra in args.also:
        name, sep, path = extra.partition("=")
        if not sep or not name or name in programs:
            sys.exit(f"--also {extra}: give NAME=PROGRAM with a new name")
        programs[name] = path
    for path in programs.values():
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} is missing: run scripts/build.sh first")

    xvfb, display = start_xvfb()
    try:
        with tempfile.TemporaryDirectory(prefix="kv-startup-") as home:
            # A fresh home: default settings, and nothing written to the user's.
            env = dict(os.environ)
            env.update(
                DISPLAY=display,
                HOME=home,
                XDG_CONFIG_HOME=os.path.join(home, "config"),
                XDG_CACHE_HOME=os.path.join(home, "cache"),
                XDG_DATA_HOME=os.path.join(home, "data"),
                GSETTINGS_BACKEND="memory",
                KV_STARTUP_PROBE="1",
            )
            load_before = os.getloadavg()
            for path in programs.values():
                time_one(path, env)  # warm-up: caches and the fresh home's first files
            times = {name: [] for name in programs}
            # A run's time moves with the run before it (whose web processes may still
            # be exiting); a fixed order gave a program the same neighbour every
            # round. Seeded, so a run can be repeated.
            shuffler = random.Random(1)
            for _ in range(args.runs):
                order = list(programs.items())
                shuffler.shuffle(order)
                for name, path in order:
                    times[name].append(time_one(path, env))
            load_after = os.getloadavg()
    finally:
        xvfb.terminate()
        xvfb.wait()

    print(f"load average before: {load_before[0]:.2f} {load_before[1]:.2f} {load_before[2]:.2f}, "
          f"after: {load_after[0]:.2f} {load_after[1]:.2f} {load_after[2]:.2f} ({os.cpu_count()} cores)")
    for name, values in times.items():
        runs = " ".join(f"{v:.0f}" for v in values)
        print(f"{name:<12} median {statistics.median(values):7.1f} ms  (min {min(values):.0f}, max {max(values):.0f}; {runs})")
    for name, values in times.items():
        if name == "baseline":
            continue
        diffs = [v - b for v, b in zip(values, times["baseline"])]
        between = statistics.median(values) - statistics.median(times["baseline"])
        print(f"{name} - baseline: {between:.1f} ms between medians, "
              f"{statistics.median(diffs):.1f} ms median of the rounds' differences")
    between = statistics.median(times["korvalinth"]) - statistics.median(times["baseline"])
    print(f"target: korvalinth at most {TARGET_MS:.0f} ms over the baseline between medians: "
          f"{between:.1f} ms, {'met' if between < TARGET_MS else 'NOT met'}")


if __name__ == "__main__":
    main()
