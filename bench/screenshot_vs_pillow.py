"""Times one screenshot job as a whole process, ours (bench_screenshot_job)
beside the same job written with Pillow (pillow_job.py), in the same run:
Pillow writing its files at our zlib level ("pillow": level 2), against
which the ratios are taken, and at its default ("pillow-l6": level 6):

    /usr/bin/python3 bench/screenshot_vs_pillow.py [--runs N] [--build DIR]
        [--wide CPUS] [--narrow CPUS] [--jobs manual,ai] [--memory warm|cold]
        [--also NAME=PROGRAM ...]

Each job runs on the wide CPU set (default: every CPU of this process) and on
one CPU (default: each CPU of the wide set in turn, a different one every
round, so that no one CPU's own load sets the one-core figure), pinned with
taskset. Every round runs each tool
on both CPU sets, in an order that moves on by one each round, so a change in
the machine's load hits them alike; the table gives the medians of wall time,
peak memory (the process's maximum resident set) and the bytes of the files
written, and the ratios; then each target row with its ratio. --also adds
another build of the runner (say, one from before a change) to the same
rounds.

The memory a run finds depends on what ran before it: on a virtual machine
that hands freed memory back to its host, a process started seconds after the
last one exited pays the host for every fresh page. --memory warm (the
default) runs each command once untimed right before its timed run, as in a
series of jobs; --memory cold waits COLD_PAUSE seconds before each timed run
instead, as for one job after a pause.
"""

import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# Freed memory goes back to the host about two seconds after it is freed.
COLD_PAUSE = 3.0
# The bytes the manual job wrote at zlib level 2 with the Up filter, and the
# most its files may grow beyond that for a faster deflate.
BYTES_BEFORE = 4_909_741
BYTES_LIMIT = 1.05
# Pillow at our zlib level over ours, at least: (CPU set, ratio).
SPEED_TARGETS = (("wide", 30.0), ("narrow", 5.0))


def cpu_list(cpus):
    return ",".join(str(c) for c in sorted(cpus))


def parse_cpus(text):
    """taskset's list form: "0-3,6" is [0, 1, 2, 3, 6]."""
    cpus = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        cpus.extend(range(int(first), int(last or first) + 1))
    return cpus


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def run_once(command, cpus, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    start = time.perf_counter()
    child = subprocess.Popen(["taskset", "-c", cpus] + command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    error = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    if status != 0:
        sys.exit(f"{' '.join(command)} failed: {error.strip()}")
    files = sorted(os.path.join(d, f) for d, _, names in os.walk(out) for f in names)
    written = sum(os.path.getsize(f) for f in files)
    digest = hashlib.sha256()
    for f in files:
        digest.update(os.path.relpath(f, out).encode())
        with open(f, "rb") as data:
            digest.update(hashlib.sha256(data.read()).digest())
    shutil.rmtree(out, ignore_errors=True)
    return seconds, usage.ru_maxrss / 1024, written, digest.hexdigest()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--wide", default=cpu_list(os.sched_getaffinity(0)))
    parser.add_argument("--narrow", default="each")
    parser.add_argument("--jobs", default="manual,ai")
    parser.add_argument("--memory", choices=("warm", "cold"), default="warm")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PROGRAM")
    args = parser.parse_args()

    wide_cpus = parse_cpus(args.wide)
    ours = os.path.join(args.build, "bench_screenshot_job")
    tools = [("ours", ours)] + [tuple(a.split("=", 1)) for a in args.also]
    python = "/usr/bin/python3"  # Debian's, which has Pillow and numpy
    pillow = os.path.join(HERE, "pillow_job.py")

    work = tempfile.mkdtemp(prefix="kv-vs-pillow-")
    try:
        inputs = os.path.join(work, "in")
        subprocess.run([ours, "inputs", inputs], check=True)
        source, frame = os.path.join(inputs, "source.png"), os.path.join(inputs, "frame.png")
        job_args = {"manual": [source], "ai": [frame, source]}
        out = os.path.join(work, "out")
        print(f"load average before: {load()}  (CPUs {args.wide} wide, {args.narrow} narrow, {args.runs} runs, "
              f"{args.memory} memory)")
        results = {}
        digests = {}
        for job in args.jobs.split(","):
            commands = [(name, [program, job] + job_args[job] + [out]) for name, program in tools]
            commands.append(("pillow", [python, pillow, "--png", "ours", job] + job_args[job] + [out]))
            commands.append(("pillow-l6", [python, pillow, "--png", "pillow", job] + job_args[job] + [out]))
            turns = [(width, name, command) for width in ("wide", "narrow") for name, command in commands]
            samples = {(width, name): [] for width, name, _ in turns}
            for r in range(args.runs):
                narrow = str(wide_cpus[r % len(wide_cpus)]) if args.narrow == "each" else args.narrow
                for width, name, command in turns[r % len(turns):] + turns[:r % len(turns)]:
                    cpus = args.wide if width == "wide" else narrow
                    if args.memory == "warm":
                        run_once(command, cpus, out)
                    else:
                        time.sleep(COLD_PAUSE)
                    samples[(width, name)].append(run_once(command, cpus, out))
            for (width, name), runs in samples.items():
                results[(job, width, name)] = tuple(statistics.median(r[i] for r in runs) for i in range(3))
                digests[(job, width, name)] = {r[3] for r in runs}
        print(f"load average after:  {load()}")
        print()
        names = [name for name, _ in tools] + ["pillow", "pillow-l6"]
        print(f"{'job':8}{'cpus':8}{'tool':10}{'seconds':>9}{'peak MiB':>10}{'bytes':>11}"
              f"{'Pillow/this':>13}{'L6/this':>9}{'bytes/Pillow':>14}{'1->wide':>9}")
        for job in args.jobs.split(","):
            for width in ("wide", "narrow"):
                p = results[(job, width, "pillow")]
                l6 = results[(job, width, "pillow-l6")]
                for name in names:
                    s, mib, written = results[(job, width, name)]
                    scaling = results[(job, "narrow", name)][0] / s if width == "wide" else float("nan")
                    print(f"{job:8}{width:8}{name:10}{s:9.3f}{mib:10.1f}{int(written):11d}"
                          f"{p[0] / s:13.2f}{l6[0] / s:9.2f}{written / p[2]:14.3f}{scaling:9.2f}")
        print()
        for job in args.jobs.split(","):
            for name, _ in tools:
                same = len(digests[(job, "wide", name)] | digests[(job, "narrow", name)]) == 1
                print(f"{job} {name}: files {'identical' if same else 'DIFFER'} on every run and CPU set")
        if "manual" in args.jobs.split(","):
            print()
            print("targets, manual job, ours (ratios of this run's medians):")
            for width, target in SPEED_TARGETS:
                ratio = results[("manual", width, "pillow")][0] / results[("manual", width, "ours")][0]
                print(f"  {width:7} Pillow at our zlib level / ours  {ratio:6.2f}x  (at least {target:.0f}x: "
                      f"{'met' if ratio >= target else 'NOT met'})")
            grown = results[("manual", "wide", "ours")][2] / BYTES_BEFORE
            print(f"  bytes   ours / {BYTES_BEFORE:,} (before)        {grown:6.3f}x  (at most {BYTES_LIMIT}x: "
                  f"{'met' if grown <= BYTES_LIMIT else 'NOT met'})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
