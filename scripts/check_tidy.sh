#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the project's sources, or the given files
# or folders. Needs a configured build/ (scripts/build.sh) for compile_commands.json.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
[ -f build/compile_commands.json ] || bash scripts/build.sh >/dev/null
if [ $# -eq 0 ]; then set -- src tests bench; fi
paths=()
for p in "$@"; do paths+=("$(realpath "$p")"); done
run-clang-tidy-19 -p build -quiet -j "$(nproc)" -clang-tidy-binary clang-tidy-19 "${paths[@]}"
