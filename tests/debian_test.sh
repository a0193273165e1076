#!/usr/bin/env bash
# The Debian packaging (debian/) is that of this build: the version of debian/changelog's latest
# entry is the project's, and the shared library's package is named for its soname
# (libtobrinN for libtobrin.so.N, N the major version), in debian/control and its install list.
set -euo pipefail
build=${TOBRIN_BIN_DIR:?}
src=${TOBRIN_SOURCE_DIR:?}
fail() {
    echo "debian test: $*"
    exit 1
}

for file in changelog control; do
    [ -f "$src/debian/$file" ] || fail "no debian/$file"
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
# The first line of the changelog: "varnel (VERSION) DISTRIBUTION; urgency=...".
packaged=$(sed -n '1s/^varnel (\([^)]*\)) .*/\1/p' "$src/debian/changelog")
[ "$packaged" = "$version" ] ||
    fail "debian/changelog's latest version is '$packaged', the project's $version"

library=libtobrin${version%%.*}
grep -qx "Package: $library" "$src/debian/control" ||
    fail "debian/control has no package $library for libtobrin.so.${version%%.*}: $(grep '^Package:' "$src/debian/control" | xargs)"
grep -qx "usr/lib/\*/libtobrin.so.${version%%.*}\*" "$src/debian/$library.install" 2>/dev/null ||
    fail "debian/$library.install does not install libtobrin.so.${version%%.*}"
grep -q "^Depends: $library (= \${binary:Version})" "$src/debian/control" ||
    fail "libtobrin-dev does not depend on $library of its own version"
echo "debian: version $version, library package $library"
