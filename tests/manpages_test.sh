#!/usr/bin/env bash
# The manual pages of man/: one for each program, each rendered by man -l without a warning
# (groff's warnings on), each naming every option that its program's --help names, with a
# synopsis of the help's usage lines as the help writes them, each option of the help spelled in
# the page's options as in the help, and a SEE ALSO that names every other program.
set -euo pipefail
build=${TOBRIN_BIN_DIR:?}
src=${TOBRIN_SOURCE_DIR:?}
programs=(varnel sngdump mididump midicopy midimerge midiroll)
failed=0
problem() {
    echo "manual pages: $*"
    failed=1
}

# The page as man shows it, in ASCII, on lines too wide to break.
rendered() {
    LC_ALL=C MANWIDTH=250 MANPAGER=cat man -l "$1" 2>/dev/null
}
# The lines of one section (from its heading to the next one), without indentation, each run of
# spaces made one.
section() {
    awk -v name="$1" '/^[A-Z]/ { inside = ($0 == name); next } inside' |
        sed -e 's/^ *//' -e 's/  */ /g' -e '/^$/d'
}

for program in "${programs[@]}"; do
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

    shown=$(rendered "$page")
    # The synopsis: the help's usage lines, and besides them only the program with one option
    # of the help alone (varnel --help).
    usages=$(sed -n 's/^usage: //p' <<<"$help")
    synopsis=$(section SYNOPSIS <<<"$shown")
    while read -r usage; do
        grep -qxF -- "$usage" <<<"$synopsis" || problem "$program.1: the synopsis lacks '$usage'"
    done <<<"$usages"
    while read -r line; do
        grep -qxF -- "$line" <<<"$usages" && continue
        option=${line#"$program "}
        if [ "$option" != "$line" ] && [[ $option != *" "* ]] &&
            grep -qE -- "(^|[ ,])$option(,| |$)" <<<"$help"; then
            continue
        fi
        problem "$program.1: the synopsis has '$line', which the help's usage has not"
    done <<<"$synopsis"
    # Each option line of the help ("  -w, --width PX  the picture's width") is spelled so at
    # the head of an entry of the page's options (its tag, at the section's indentation).
    tags=$(awk '/^[A-Z]/ { inside = ($0 == "OPTIONS"); next } inside' <<<"$shown" |
        sed -n 's/^       \(-.*\)$/\1/p')
    while read -r spelled; do
        awk -v want="$spelled" 'index($0, want) == 1 &&
            (length($0) == length(want) || substr($0, length(want) + 1, 1) == " ") { found = 1 }
            END { exit !found }' <<<"$tags" ||
            problem "$program.1: no option spelled '$spelled' as the help spells it"
    done < <(sed -n 's/^  \(-[^ ]*\( [^ ]\+\)*\)  .*$/\1/p' <<<"$help")
    # SEE ALSO names every other program.
    seealso=$(section "SEE ALSO" <<<"$shown")
    for other in "${programs[@]}"; do
        [ "$other" = "$program" ] && continue
        grep -qF -- "$other(1)" <<<"$seealso" || problem "$program.1: SEE ALSO lacks $other(1)"
    done
done
[ "$failed" -eq 0 ] || exit 1
echo "manual pages render without a warning, name every option of their programs' help as it" \
    "spells them, show its usage as the synopsis and refer to every other program"
