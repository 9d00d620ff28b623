#!/usr/bin/env bash
# scripts/run.sh, build.sh and setup.sh in a copy of the tree with stub tools:
# run.sh refuses to start without a display before it builds anything; the
# installation's and the build's output reaches the terminal (standard error)
# while standard output carries only the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $1" >&2
    failures=$((failures + 1))
}

t=$work/tree
mkdir -p "$t/scripts" "$work/bin"
cp "$root/scripts/run.sh" "$root/scripts/build.sh" "$root/scripts/setup.sh" "$t/scripts/"
echo "stub-package" >"$t/scripts/packages.txt"
calls=$work/calls.log
# Stub tools: each records its call and prints as the real one would.
stub() {
    printf '#!/bin/bash\necho "%s $*" >>"%s"\n%s\n' "$1" "$calls" "$2" >"$work/bin/$1"
    chmod +x "$work/bin/$1"
}
stub dpkg-query 'exit 1'
stub sudo 'shift 0; "$@"'
stub apt-get 'echo "Setting up $2 $3 $4 ..."'
stub cmake 'if [ "$1" = "--build" ]; then echo "[1/2] Building CXX object a.o"; echo "[2/2] Linking korvalinth"; mkdir -p "$2"; printf "#!/bin/bash\necho started\n" >"$2/korvalinth"; chmod +x "$2/korvalinth"; else echo "-- Configuring done"; fi'
export PATH="$work/bin:/usr/bin:/bin"

# No display: the message at once, no installation, no build.
: >"$calls"
if env -u DISPLAY -u WAYLAND_DISPLAY bash "$t/scripts/run.sh" >"$work/out" 2>"$work/err"; then
    fail "run.sh without a display succeeded"
fi
grep -q "No display found. To run without one: bash scripts/build.sh && xvfb-run -a build/korvalinth" "$work/err" ||
    fail "run.sh without a display: $(cat "$work/err")"
[ -s "$calls" ] && fail "run.sh without a display still ran: $(cat "$calls")"

# build.sh: progress on standard error, the folder alone on standard output.
: >"$calls"
bash "$t/scripts/build.sh" >"$work/out" 2>"$work/err" || fail "build.sh failed: $(cat "$work/err")"
[ "$(cat "$work/out")" = "build" ] || fail "build.sh's standard output: $(cat "$work/out")"
for shown in "Installing: stub-package" "Setting up" "[1/2] Building CXX object a.o" "[2/2] Linking korvalinth"; do
    grep -qF "$shown" "$work/err" || fail "build.sh does not show \"$shown\": $(cat "$work/err")"
done

# With a display: the build's progress shows, then the program starts.
: >"$calls"
DISPLAY=:99 bash "$t/scripts/run.sh" >"$work/out" 2>"$work/err" || fail "run.sh failed: $(cat "$work/err")"
grep -qF "[2/2] Linking korvalinth" "$work/err" || fail "run.sh hides the build: $(cat "$work/err")"
[ "$(cat "$work/out")" = "started" ] || fail "run.sh did not start the program: $(cat "$work/out")"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "start scripts: all checks passed"
