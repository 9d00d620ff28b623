#!/usr/bin/env bash
# Configures and builds. Usage: build.sh [--sanitize]
# --sanitize builds into build-asan/ with AddressSanitizer and UndefinedBehaviorSanitizer.
# The installation and the build show their progress on standard error; the
# one line on standard output is the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
dir=build
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  flags+=(-DKV_SANITIZE=ON)
fi
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" >&2
echo "$dir"
