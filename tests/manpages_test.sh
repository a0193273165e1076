#!/usr/bin/env bash
# The manual pages of man/: one for each program, each rendered by man -l without a warning
# (groff's warnings on), and each naming every option that its program's --help names.
set -euo pipefail
build=${TOBRIN_BIN_DIR:?}
src=${TOBRIN_SOURCE_DIR:?}
failed=0
problem() {
    echo "manual pages: $*"
    failed=1
}

for program in varnel sngdump mididump midicopy midimerge midiroll; do
    page=$src/man/$program.1
    if [ ! -f "$page" ]; then
        problem "no man/$program.1"
        continue
    fi
    warnings=$(MANWIDTH=80 MANPAGER=cat man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || problem "$program.1: $warnings"
    [ -n "$(MANWIDTH=80 MANPAGER=cat man -l "$page" 2>/dev/null)" ] || problem "$program.1 is empty"
    # Every option word of the help (-x, --word, -word) is in the page as the source writes
    # it, each minus sign as \-.
    help=$("$build/$program" --help)
    while read -r option; do
        grep -qF -- "${option//-/\\-}" "$page" || problem "$program.1 does not name $option"
    done < <(grep -oE -- '(^|[][ ,(])--?[A-Za-z][A-Za-z-]*' <<<"$help" | sed 's/^[][ ,(]//' |
        sort -u)
done
[ "$failed" -eq 0 ] || exit 1
echo "manual pages render without a warning and name every option of their programs' help"
