#!/usr/bin/env bash
# make docs: the reference of the layer in namespace tobrin builds from the headers' comments
# without one warning of doxygen (scripts/docs fails on any: a public member without a
# comment among them), and holds a page for each class a user meets first.
set -euo pipefail
src=${TOBRIN_SOURCE_DIR:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! command -v doxygen >/dev/null; then
    echo "docs test: doxygen is missing (scripts/install-deps installs it)"
    exit 1
fi
if ! bash "$src/scripts/docs" "$work/docs" >"$work/out" 2>"$work/err"; then
    echo "docs test: scripts/docs failed:"
    cat "$work/err"
    exit 1
fi
if [ -s "$work/err" ]; then
    echo "docs test: doxygen said:"
    cat "$work/err"
    exit 1
fi
for page in index.html structtobrin_1_1File.html classtobrin_1_1Input.html \
    classtobrin_1_1Output.html structtobrin_1_1Event.html classtobrin_1_1Result.html \
    classtobrin_1_1TempoMap.html classtobrin_1_1Channel.html; do
    [ -f "$work/docs/html/$page" ] || {
        echo "docs test: no page $page"
        exit 1
    }
done
grep -q 'tobrin::read' "$work/docs/html/index.html" || {
    echo "docs test: the main page does not name tobrin::read"
    exit 1
}
echo "docs test: the reference built without a warning"
