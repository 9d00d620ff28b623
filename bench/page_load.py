#!/usr/bin/env python3
"""The real page under load: build logs of N lines and keystrokes, in the real window.

Usage: bench/page_load.py [--build build] [--runs 3] [--lines 20000,200000,1000000]
                          [--keys | --no-keys] [--also NAME=PROGRAM ...] [--max-web-mb 3000]

Starts one Xvfb for the whole run, then runs build/bench_page_load (see
bench/page_load.cpp) once per round for every line count and once for the
keystrokes, each run a process of its own in a fresh home folder, in a new
shuffled order every round; --also adds another build of bench_page_load
(say, of an older commit) to the same rounds. Prints per program and case the
median of each figure over the rounds, and the load average before and after.
A run whose web process outgrows --max-web-mb is stopped and shows how many
rows it had by then.
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from startup import start_xvfb  # noqa: E402

LOG_FIGURES = [
    ("rows_shown", "rows shown", "{:.0f}"),
    ("in_order", "in order", "{:.0f}"),
    ("exit_to_last_row_s", "exit to last row (s)", "{:.2f}"),
    ("probe_max_ms", "longest probe (ms)", "{:.0f}"),
    ("page_gap_max_ms", "longest page stall (ms)", "{:.0f}"),
    ("web_rss_mb", "web process (MiB)", "{:.0f}"),
    ("web_kb_per_line", "web KiB per line", "{:.2f}"),
    ("web_cpu_s", "web CPU (s)", "{:.1f}"),
    ("program_cpu_s", "program CPU (s)", "{:.1f}"),
    ("stopped_at_rows", "stopped at rows", "{:.0f}"),
]
KEY_FIGURES = [
    ("key_median_ms", "key median (ms)", "{:.1f}"),
    ("key_worst_ms", "key worst (ms)", "{:.1f}"),
    ("keys", "keys", "{:.0f}"),
]


def run_one(program, case, env, max_web_mb):
    """The figures one run printed, as a dict; text figures under their name too."""
    args = [program, "keys"] if case == "keys" else [program, "log", str(case), "--max-web-mb", str(max_web_mb)]
    done = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=7200)
    figures = {}
    for line in done.stdout.splitlines():
        name, _, value = line.partition(" ")
        try:
            figures[name] = float(value)
        except ValueError:
            figures[name] = value
    if done.returncode != 0 or not figures:
        tail = "\n".join(done.stderr.splitlines()[-5:])
        print(f"{os.path.basename(program)} {case}: failed ({done.returncode})\n{tail}", file=sys.stderr)
    return figures


def load():
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--lines", default="20000,200000,1000000")
    parser.add_argument("--keys", dest="keys", action="store_true", default=True)
    parser.add_argument("--no-keys", dest="keys", action="store_false")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PROGRAM")
    parser.add_argument("--max-web-mb", type=int, default=3000)
    args = parser.parse_args()

    programs = {"this": os.path.join(args.build, "bench_page_load")}
    for also in args.also:
        name, _, program = also.partition("=")
        programs[name] = program
    cases = [int(n) for n in args.lines.split(",") if n] + (["keys"] if args.keys else [])

    xvfb, display = start_xvfb()
    results = {(p, c): [] for p in programs for c in cases}
    print(f"load average before: {load()}", flush=True)
    try:
        for round_no in range(args.runs):
            order = [(p, c) for p in programs for c in cases]
            random.shuffle(order)
            for name, case in order:
                env = dict(os.environ, DISPLAY=display, GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
                env.pop("DBUS_SESSION_BUS_ADDRESS", None)
                start = time.monotonic()
                figures = run_one(programs[name], case, env, args.max_web_mb)
                results[(name, case)].append(figures)
                print(f"round {round_no + 1}: {name} {case} in {time.monotonic() - start:.0f} s, load {load()}",
                      flush=True)
    finally:
        xvfb.terminate()
        xvfb.wait()
    print(f"load average after: {load()}")

    for case in cases:
        figures = KEY_FIGURES if case == "keys" else LOG_FIGURES
        print(f"\n{'keystrokes' if case == 'keys' else f'{case:,} lines'} (medians of {args.runs} runs)")
        print(f"  {'':26}" + "".join(f"{name:>14}" for name in programs))
        for key, label, form in figures:
            row = []
            for name in programs:
                values = [r[key] for r in results[(name, case)] if isinstance(r.get(key), float)]
                row.append(form.format(statistics.median(values)) if values else "-")
            if any(v != "-" for v in row):
                print(f"  {label:26}" + "".join(f"{v:>14}" for v in row))
        if case == "keys":
            for name in programs:
                worst = [r.get("key_worst_field") for r in results[(name, case)] if r.get("key_worst_field")]
                if worst:
                    print(f"  worst field ({name}): {worst[-1]}")


if __name__ == "__main__":
    main()
