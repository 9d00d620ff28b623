#!/usr/bin/env bash
# scripts/check_modules.sh on small trees: a clean one passes; each kind of
# forbidden include, an unused edge and a broken table fail with a message
# naming the file or the edge.
set -euo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_modules.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
t=$work/t
failures=0

# Three layers, platform <- mid <- top, and platform_gtk, the one module that
# may include GTK.
make_tree() {
    rm -rf "$t"
    mkdir -p "$t/src/platform/internal" "$t/src/platform/gtk" "$t/src/mid" "$t/src/top" "$t/tests/mid" "$t/bench"
    printf '%s\n' \
        '# module      folder        may include' \
        'platform      platform' \
        'platform_gtk  platform/gtk  platform' \
        'mid           mid           platform' \
        'top           top           platform mid platform_gtk' >"$t/src/modules.txt"
    echo '#pragma once' >"$t/src/platform/base.hpp"
    echo '#pragma once' >"$t/src/platform/internal/detail.hpp"
    printf '#include "platform/base.hpp"\n#include "platform/internal/detail.hpp"\n#include <vector>\n' \
        >"$t/src/platform/base.cpp"
    printf '#pragma once\n#include "platform/base.hpp"\n' >"$t/src/platform/gtk/window.hpp"
    echo '#pragma once' >"$t/src/platform/gtk/window_probe.hpp"
    printf '#include "platform/gtk/window.hpp"\n#include "platform/gtk/window_probe.hpp"\n#include <gtk/gtk.h>\n' \
        >"$t/src/platform/gtk/window.cpp"
    printf '#pragma once\n#include "platform/base.hpp"\n' >"$t/src/mid/mid.hpp"
    printf '#include "mid/mid.hpp"\n' >"$t/src/mid/mid.cpp"
    echo '#pragma once' >"$t/src/top/top.hpp"
    printf '#include "mid/mid.hpp"\n#include "platform/base.hpp"\n#include "platform/gtk/window.hpp"\n' \
        >"$t/src/top/top.cpp"
    printf '#include "top/top.hpp"\n' >"$t/src/main.cpp"
    echo '#pragma once' >"$t/tests/mid/helper.hpp"
    printf '#include "helper.hpp"\n#include "support/x.hpp"\n#include "platform/gtk/window_probe.hpp"\n' \
        >"$t/tests/mid/mid_test.cpp"
    printf '#include "top/top.hpp"\n' >"$t/bench/b.cpp"
}

# expect <case> <0 pass | 1 fail> <text the output must hold>: checks $t.
expect() {
    local name=$1 want=$2 text=$3 out rc=0
    out=$(bash "$check" "$t" 2>&1) || rc=$?
    if [[ $want -eq 0 && $rc -ne 0 ]] || [[ $want -ne 0 && $rc -eq 0 ]] || [[ "$out" != *"$text"* ]]; then
        echo "FAIL $name: exit $rc, output:" >&2
        echo "$out" >&2
        failures=$((failures + 1))
    fi
}

# add <file> <line>: one more line in a fresh tree's file.
add() {
    make_tree
    mkdir -p "$(dirname "$t/$1")"
    printf '%s\n' "$2" >>"$t/$1"
}

make_tree
expect "clean tree" 0 ""

add src/mid/mid.cpp '#include "top/top.hpp"'
expect "a lower layer includes a higher one" 1 'src/mid/mid.cpp: includes "top/top.hpp", but mid may not include top'

add src/mid/mid.hpp '#include "platform/gtk/window.hpp"'
expect "an edge the table does not list" 1 'src/mid/mid.hpp: includes "platform/gtk/window.hpp", but mid may not'

add src/mid/mid.cpp '#include "platform/internal/detail.hpp"'
expect "another module's internal header" 1 'src/mid/mid.cpp: includes "platform/internal/detail.hpp", internal to platform'

add tests/mid/mid_test.cpp '#include "platform/internal/detail.hpp"'
expect "a test includes an internal header" 1 'tests/mid/mid_test.cpp: includes "platform/internal/detail.hpp"'

add src/top/top.cpp '#include <webkit2/webkit2.h>'
expect "WebKit outside the GTK module" 1 'src/top/top.cpp: includes <webkit2/webkit2.h>'

add tests/mid/mid_test.cpp '#include <glib.h>'
expect "GLib in a test" 1 'tests/mid/mid_test.cpp: includes <glib.h>'

add src/mid/mid.cpp '#include "../platform/base.hpp"'
expect "a path that climbs out" 1 'src/mid/mid.cpp: includes "../platform/base.hpp"'

add src/platform/gtk/window.cpp '#include "window.hpp"'
expect "an include relative to the own folder" 1 'src/platform/gtk/window.cpp: includes "window.hpp" from its own'

add src/top/top.cpp '#include "platform/gtk/window_probe.hpp"'
expect "a probe outside tests" 1 'src/top/top.cpp: includes "platform/gtk/window_probe.hpp", which is for tests only'

add src/top/top.cpp '#include "nowhere/x.hpp"'
expect "a header of no module" 1 'src/top/top.cpp: includes "nowhere/x.hpp", which is in no module'

add src/stray/x.hpp '#pragma once'
expect "a folder that is no module" 1 "src/stray/x.hpp: in no module's folder"

make_tree
sed -i 's/^mid .*/mid  mid  platform platform_gtk/' "$t/src/modules.txt"
expect "an edge nothing uses" 1 "mid may include platform_gtk, but no file of mid does"

make_tree
sed -i 's/^platform  .*/platform  platform  top/' "$t/src/modules.txt"
expect "a circle" 1 "include each other through their edges"

make_tree
sed -i 's/^mid .*/mid  mid  platform nothing/' "$t/src/modules.txt"
expect "an edge to no module" 1 "mid may include nothing, which is not a module"

if [[ $failures -gt 0 ]]; then
    echo "$failures case(s) failed" >&2
    exit 1
fi
