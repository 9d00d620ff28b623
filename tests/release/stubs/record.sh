# Sourced by every stub: appends one call to $STUB_LOG as
#   call <tool>
#   <bytes>:<working folder>
#   <argument count>
#   <bytes>:<argument>      (one per argument; a text may hold line breaks)
# Lengths count bytes, so any text reads back exactly.
record_call() {
    local LC_ALL=C
    local tool=$1
    shift
    {
        printf 'call %s\n' "$tool"
        printf '%d:%s\n' "${#PWD}" "$PWD"
        printf '%d\n' "$#"
        local arg
        for arg in "$@"; do
            printf '%d:%s\n' "${#arg}" "$arg"
        done
    } >>"${STUB_LOG:?STUB_LOG is not set}"
}

# The value after an option, e.g. option_value --out "$@".
option_value() {
    local want=$1
    shift
    while [ $# -gt 0 ]; do
        if [ "$1" = "$want" ]; then
            printf '%s' "$2"
            return 0
        fi
        shift
    done
    return 1
}
