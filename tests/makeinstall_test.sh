#!/usr/bin/env bash
# make install and make uninstall (scripts/install) from this build, staged under DESTDIR: the
# files are those that cmake --install puts under a prefix, byte for byte, under DESTDIR/PREFIX
# and nowhere else; an uninstall of another PREFIX removes nothing and says which installs are
# recorded; the uninstall removes every installed file and the project's own folders and leaves
# a file of the user's beside them; after it nothing is recorded to remove.
set -euo pipefail
build=${TOBRIN_BIN_DIR:?}
src=${TOBRIN_SOURCE_DIR:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "make install test: $*"
    exit 1
}

# Every file and link under a folder, by its path there, sorted.
files() {
    (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
}

cmake --install "$build" --prefix "$work/plain" >/dev/null
expected=$(files "$work/plain")
grep -qx 'bin/varnel' <<<"$expected" || fail "cmake --install put no bin/varnel: $expected"

stage=$work/stage
prefix=/opt/tobrin-test
mkdir -p "$stage$prefix/bin"
echo "the user's" >"$stage$prefix/bin/mine"
PREFIX=$prefix DESTDIR=$stage bash "$src/scripts/install" "$build" >"$work/log" ||
    fail "the install failed: $(cat "$work/log")"
installed=$(files "$stage")
[ "$installed" = "$( (sed "s|^|${prefix#/}/|" <<<"$expected" && echo "${prefix#/}/bin/mine") | sort)" ] ||
    fail "under DESTDIR: $installed"
diff -r --exclude=mine "$work/plain" "$stage$prefix" >/dev/null ||
    fail "the staged files differ from those of cmake --install"

# Another PREFIX (no DESTDIR): nothing of this install is touched.
if PREFIX=$prefix bash "$src/scripts/install" --uninstall "$build" 2>"$work/err" >/dev/null; then
    fail "an uninstall of another destination succeeded"
fi
grep -qF "uninstall: no install from $build to PREFIX=$prefix is recorded (recorded: " "$work/err" &&
    grep -qF "PREFIX=$prefix DESTDIR=$stage" "$work/err" &&
    grep -q "and nothing is removed$" "$work/err" || fail "the refusal said: $(cat "$work/err")"
[ "$(files "$stage")" = "$installed" ] || fail "the refused uninstall removed files"

PREFIX=$prefix DESTDIR=$stage bash "$src/scripts/install" --uninstall "$build" >"$work/log" ||
    fail "the uninstall failed: $(cat "$work/log")"
[ "$(files "$stage")" = "${prefix#/}/bin/mine" ] || fail "left after the uninstall: $(files "$stage")"
for folder in include/tobrin lib/cmake/tobrin; do
    [ ! -e "$stage$prefix/$folder" ] || fail "the uninstall left $folder"
done
[ "$(cat "$stage$prefix/bin/mine")" = "the user's" ] || fail "the user's file changed"

if PREFIX=$prefix DESTDIR=$stage bash "$src/scripts/install" --uninstall "$build" 2>"$work/err"; then
    fail "a second uninstall succeeded"
fi
grep -q "no install from .* is recorded" "$work/err" || fail "the second uninstall said: $(cat "$work/err")"
echo "make install stages what cmake --install installs; make uninstall removes it and only it"
