#!/usr/bin/env bash
# Installs what is missing, builds and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
# Before the build, which takes minutes on a fresh clone.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found. To run without one: bash scripts/build.sh && xvfb-run -a build/korvalinth" >&2
  exit 1
fi
dir=$(bash scripts/build.sh)
exec "$dir/korvalinth"
