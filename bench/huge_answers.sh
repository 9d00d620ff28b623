#!/usr/bin/env bash
# Runs each case of bench_huge_answers in a process of its own, so each peak
# memory figure is that case's. Usage: bench/huge_answers.sh [build dir]
set -euo pipefail
bin="${1:-build}/bench_huge_answers"
for name in $("$bin" --benchmark_list_tests); do
  "$bin" --benchmark_filter="^${name}\$" --benchmark_format=console 2>/dev/null | grep -E "^BM_"
done
