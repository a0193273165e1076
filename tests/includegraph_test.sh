#!/usr/bin/env bash
# The include graph keeps to the layers of ARCHITECTURE.md: scripts/include-graph passes on the
# tree, and fails, naming the include, on small trees that each break one rule: an include up a
# layer, one sideways into another top folder of the same layer, one that climbs (../), one from
# a layer into a folder outside the layers, and a name that no header bears.
set -euo pipefail
src=${TOBRIN_SOURCE_DIR:?}
script=$src/scripts/include-graph
failed=0
problem() {
    echo "include graph: $*"
    failed=1
}

if ! out=$(python3 "$script" "$src"); then
    problem "the tree breaks its layers:"
    echo "$out"
fi
grep -q '^  convert          -> sng ' <<<"$out" || problem "no edge convert -> sng in: $out"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree of its own: FILE TEXT pairs, each file holding its include line.
maketree() {
    local tree=$1
    shift
    rm -rf "$tree"
    mkdir -p "$tree"
    while [ $# -gt 0 ]; do
        mkdir -p "$tree/$(dirname "$1")"
        printf '%s\n' "$2" >"$tree/$1"
        shift 2
    done
}

# Each case: the fault expected in the output, then the tree.
expectfault() {
    local name=$1 fault=$2
    shift 2
    maketree "$work/$name" "$@"
    local status=0
    out=$(python3 "$script" "$work/$name") || status=$?
    [ "$status" -eq 1 ] || problem "$name: exit status $status, not 1: $out"
    grep -qF -- "$fault" <<<"$out" || problem "$name: no \"$fault\" in: $out"
}

expectfault upward "sng/facts.h:1: includes convert/tracks.h: up from layer 2 (sng) to layer 3 (convert)" \
    sng/facts.h '#include "tracks.h"' convert/tracks.h '#include "facts.h"'
expectfault sideways "cli/run.cpp:1: includes tools/entries.h: sideways from cli to tools" \
    cli/run.cpp '#include "entries.h"' tools/entries.h '// entries'
expectfault climbs "cli/main.cpp:1: includes \"../support/guard.h\", a name that climbs" \
    cli/main.cpp '#include "../support/guard.h"' support/guard.h '// guard'
expectfault intotests "convert/run.cpp:1: includes tests/helper.h, outside the layers" \
    convert/run.cpp '#include "helper.h"' tests/helper.h '// helper'
expectfault unknown "sng/sng.cpp:1: includes \"missing.h\", a name no header of the tree bears" \
    sng/sng.cpp '#include "missing.h"'

# The same trees with the include turned round keep to the layers.
maketree "$work/downward" sng/facts.h '// facts' convert/tracks.h '#include "facts.h"' \
    tests/t.cpp '#include "tracks.h"' tools/roll/svg.h '#include "line.h"' tools/line.h '// line'
python3 "$script" "$work/downward" >/dev/null || problem "a downward tree fails: $(python3 "$script" "$work/downward")"

exit $failed
