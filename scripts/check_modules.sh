#!/usr/bin/env bash
# Fails when a file includes across a module edge that src/modules.txt does not
# list, includes another module's internal/ header, includes GTK or WebKit
# outside src/platform/gtk, or when the table lists an edge nothing uses or
# goes round in a circle. Usage: check_modules.sh [tree] (default: this one)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"
table=src/modules.txt

errors=0
fail() {
    echo "$1" >&2
    errors=$((errors + 1))
}

declare -A folder_of=() edges_of=() module_at=() used=()
modules=()
while read -r name folder rest; do
    [[ -z "${name:-}" || "$name" == \#* ]] && continue
    modules+=("$name")
    folder_of[$name]=$folder
    edges_of[$name]=" $rest "
    module_at[$folder]=$name
done <"$table"

for m in "${modules[@]}"; do
    for e in ${edges_of[$m]}; do
        [[ -n "${folder_of[$e]:-}" ]] || fail "$table: $m may include $e, which is not a module"
    done
done
[[ $errors -eq 0 ]] || exit 1

# Layers only go down: no module reaches itself through its edges.
declare -A state=()
visit() {
    local m=$1 e
    state[$m]=open
    for e in ${edges_of[$m]}; do
        if [[ "${state[$e]:-}" == open ]]; then
            fail "$table: $m and $e include each other through their edges"
        elif [[ -z "${state[$e]:-}" ]]; then
            visit "$e"
        fi
    done
    state[$m]=done
}
for m in "${modules[@]}"; do [[ -n "${state[$m]:-}" ]] || visit "$m"; done

# The module a header path under src/ belongs to ("" for none), and whether it
# is one of its internal/ headers.
target=""
internal=0
resolve() {
    local dir=${1%/*}
    [[ "$1" == */* ]] || dir=.
    internal=0
    if [[ "$dir" == */internal ]]; then
        internal=1
        dir=${dir%/internal}
    fi
    target=${module_at[$dir]:-}
}

gtk_header='^(gtk|gdk|gdk-pixbuf|gio|glib|gobject|webkit|webkit2|jsc|libsoup|pango|cairo|atk)(/|\.h$)|^glib-object\.h$'

declare -A has_files=() owner_of=()
mapfile -t files < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.hpp' \) 2>/dev/null | sort)
for file in "${files[@]}"; do
    case "$file" in
    src/main.cpp) owner_of[$file]=main ;;
    src/*)
        resolve "${file#src/}"
        if [[ -z "$target" ]]; then
            fail "$file: in no module's folder ($table)"
            owner_of[$file]=none
        else
            owner_of[$file]=$target
            has_files[$target]=1
        fi
        ;;
    tests/*) owner_of[$file]=tests ;;
    bench/*) owner_of[$file]=bench ;;
    esac
done

# One pass over every include line: "file:text".
while IFS= read -r hit; do
    file=${hit%%:*}
    line=${hit#*:}
    owner=${owner_of[$file]}
    [[ "$owner" == none ]] && continue
    if [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^>]+)\> ]]; then
        header=${BASH_REMATCH[1]}
        # The start-up benchmark's baseline is GTK and WebKit alone.
        if [[ "$header" =~ $gtk_header && "$owner" != platform_gtk && "$file" != bench/startup/baseline.cpp ]]; then
            fail "$file: includes <$header>; GTK and WebKit only in src/platform/gtk"
        fi
        continue
    fi
    [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    header=${BASH_REMATCH[1]}
    if [[ "$header" == *..* ]]; then
        fail "$file: includes \"$header\"; write includes from src/"
        continue
    fi
    if [[ "${file%/*}" != src && -e "${file%/*}/$header" ]]; then
        # Test helpers beside the tests are theirs; sources name headers from src/.
        [[ "$owner" == tests || "$owner" == bench ]] && continue
        fail "$file: includes \"$header\" from its own folder; write it from src/"
        continue
    fi
    # The tests' helpers (fake servers among them) serve benchmarks too.
    [[ ( "$owner" == tests || "$owner" == bench ) && "$header" == support/* ]] && continue
    resolve "$header"
    if [[ -z "$target" ]]; then
        fail "$file: includes \"$header\", which is in no module"
        continue
    fi
    if [[ "$header" == *_probe.hpp && "$owner" != tests && "$owner" != bench && "$owner" != "$target" ]]; then
        fail "$file: includes \"$header\", which is for tests only"
    fi
    [[ "$owner" == "$target" ]] && continue
    if [[ $internal -eq 1 ]]; then
        fail "$file: includes \"$header\", internal to $target"
        continue
    fi
    case "$owner" in
    main | tests | bench) continue ;;
    esac
    if [[ "${edges_of[$owner]}" != *" $target "* ]]; then
        fail "$file: includes \"$header\", but $owner may not include $target ($table)"
        continue
    fi
    used["$owner $target"]=1
done < <(grep -HE '^[[:space:]]*#[[:space:]]*include' "${files[@]}" || true)

# An edge nothing uses is a link nothing needs. Modules without files yet keep theirs.
for m in "${modules[@]}"; do
    [[ -n "${has_files[$m]:-}" ]] || continue
    for e in ${edges_of[$m]}; do
        [[ -n "${used["$m $e"]:-}" ]] || fail "$table: $m may include $e, but no file of $m does; drop the edge"
    done
done

if [[ $errors -gt 0 ]]; then
    echo "$errors module boundary error(s)" >&2
    exit 1
fi
