"""Times whole manual runs, ours beside Pillow, in the same rounds:

    /usr/bin/python3 bench/manual_run_vs_pillow.py [--runs N] [--build DIR]
        [--cases 1x1,2x5,5x10,10x10] [--pool N] [--also NAME=PROGRAM ...]

A case LxS is a project of L languages with S captioned sources each (S
different app screens, the same in every language). "ours" is the real
manual run through the project screen without a window (bench_manual_task
run): every image composed and exported by the real job on a blocking
thread, one after the other, the run's log lines, previews and project save
included. Pillow makes the same images and files (pillow_job.py batch, at our
zlib level) in one process ("pillow-1") and in a pool of as many processes
as there are CPUs ("pillow-pool"). Each run is a whole process, timed from
its start to its exit, with fresh output folders; every round runs every
tool once, in an order that moves on by one each round. The table gives the
medians, the time per image and the ratios; then the target row.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # Debian's, which has Pillow
# 100 images through our run, at least this much faster than the Pillow pool.
TARGET_CASE = (10, 10)
TARGET_RATIO = 6.0


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def parse_case(text):
    languages, _, sources = text.partition("x")
    return int(languages), int(sources)


def timed(command, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed: {done.stderr.decode(errors='replace').strip()}")
    return seconds


def png_files(folder):
    return sum(1 for _, _, names in os.walk(folder) for n in names if n.endswith(".png"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--cases", default="1x1,2x5,5x10,10x10")
    parser.add_argument("--pool", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PROGRAM")
    args = parser.parse_args()

    ours = os.path.join(args.build, "bench_manual_task")
    runners = [("ours", ours)] + [tuple(a.split("=", 1)) for a in args.also]
    pillow = os.path.join(HERE, "pillow_job.py")
    cases = [parse_case(c) for c in args.cases.split(",")]
    work = tempfile.mkdtemp(prefix="kv-run-vs-pillow-")
    try:
        sources_dir = os.path.join(work, "sources")
        most_sources = max(s for _, s in cases)
        subprocess.run([ours, "sources", sources_dir, str(most_sources)], check=True)
        sources = [os.path.join(sources_dir, f"source-{k}.png") for k in range(1, most_sources + 1)]
        print(f"load average before: {load()}  ({args.runs} runs, pool of {args.pool} processes)")
        results = {}
        for languages, count in cases:
            case = f"{languages}x{count}"
            project = os.path.join(work, case, "project")
            listing = subprocess.run([ours, "project", project, str(languages), str(count)] + sources[:count],
                                     check=True, capture_output=True, text=True).stdout
            images_file = os.path.join(work, case, "images.jsonl")
            with open(images_file, "w") as f:
                f.write(listing)
            images = len([line for line in listing.splitlines() if json.loads(line)])
            out = os.path.join(work, case, "pillow-out")
            turns = []
            for name, program in runners:
                # Our run writes into the project folder: a fresh copy every run.
                def command(program=program):
                    return [program, "run", project]
                turns.append((name, command, project))
            turns.append(("pillow-1", lambda: [PYTHON, pillow, "--png", "ours", "batch", images_file, out], out))
            turns.append(("pillow-pool", lambda: [PYTHON, pillow, "--png", "ours", "batch", images_file, out,
                                                  str(args.pool)], out))
            samples = {name: [] for name, _, _ in turns}
            for r in range(args.runs):
                for name, command, folder in turns[r % len(turns):] + turns[:r % len(turns)]:
                    if folder == project:
                        for generated in ("fastlane", "output"):
                            shutil.rmtree(os.path.join(project, generated), ignore_errors=True)
                        start = time.perf_counter()
                        done = subprocess.run(command(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                        seconds = time.perf_counter() - start
                        if done.returncode != 0:
                            sys.exit(f"{name} failed: {done.stderr.decode(errors='replace').strip()}")
                    else:
                        seconds = timed(command(), folder)
                    if png_files(folder) != images * 6:
                        sys.exit(f"{name} wrote {png_files(folder)} files for {images} images")
                    samples[name].append(seconds)
            results[case] = (images, {name: statistics.median(s) for name, s in samples.items()})
        print(f"load average after:  {load()}")
        print()
        names = [name for name, _ in runners] + ["pillow-1", "pillow-pool"]
        print(f"{'case':8}{'images':>7}  {'tool':12}{'seconds':>9}{'ms/image':>10}{'pillow-1/this':>15}"
              f"{'pool/this':>11}")
        for case, (images, medians) in results.items():
            for name in names:
                s = medians[name]
                print(f"{case:8}{images:7d}  {name:12}{s:9.3f}{1000 * s / images:10.1f}"
                      f"{medians['pillow-1'] / s:15.2f}{medians['pillow-pool'] / s:11.2f}")
        target = f"{TARGET_CASE[0]}x{TARGET_CASE[1]}"
        if target in results:
            medians = results[target][1]
            ratio = medians["pillow-pool"] / medians["ours"]
            print()
            print(f"target: {target}, a pool of {args.pool} Pillow processes / ours  {ratio:.2f}x  "
                  f"(at least {TARGET_RATIO:.0f}x: {'met' if ratio >= TARGET_RATIO else 'NOT met'})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
