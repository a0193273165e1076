#!/usr/bin/env bash
# Installs the library both ways and builds a small outside project against each install:
#   - this build (static libtobrin.a) into one scratch prefix;
#   - a build of the same sources with BUILD_SHARED_LIBS=ON (libtobrin.so.1) into another.
# For each: the headers lie in include/tobrin/ and nothing else at the top of include/, none
# named as another library's header (check.h); the outside project (tests/install) builds
# through CMake's find_package(tobrin) and through pkg-config, and its program writes, copies
# and (through the layer in namespace tobrin) rewrites a file with the expected bytes; the
# programs, their manual pages and their bash completion are installed, the pages found by man
# and rendered without a warning; built with the C++ runtime inside, the static install's
# programs load only the C library.
set -euo pipefail
build=${TOBRIN_BIN_DIR:?}
src=${TOBRIN_SOURCE_DIR:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
programs=(varnel sngdump mididump midicopy midimerge midiroll)
# What the outside project's program prints: the bytes of its file and of the copy.
expected=$(cat "$src/tests/install/expected.txt")

fail() {
    echo "install test: $*"
    exit 1
}

# The outside project's flags: the sanitizers when this build has them.
userflags=()
sanflags=""
if grep -q '^TOBRIN_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
    sanflags="-fsanitize=address,undefined"
    userflags=(-DCMAKE_CXX_FLAGS="$sanflags" -DCMAKE_EXE_LINKER_FLAGS="$sanflags")
fi

# Checks the install in prefix $1 of the library kind $2 (static or shared).
checkinstall() {
    local prefix=$1 kind=$2 f got
    for f in include/tobrin/tobrin.h include/tobrin/midicheck.h \
        lib/cmake/tobrin/tobrinConfig.cmake lib/pkgconfig/tobrin.pc; do
        [ -e "$prefix/$f" ] || fail "$kind: not installed: $f"
    done
    # No header of ours takes the name of another library's: a user's <check.h> (Debian's check
    # unit-test framework) must not find one in include/tobrin/, which the include path names.
    got=$(find "$prefix" -name check.h)
    [ -z "$got" ] || fail "$kind: a check.h is installed: $got"
    [ "$(ls "$prefix/include")" = tobrin ] ||
        fail "$kind: beside include/tobrin/: $(ls "$prefix/include" | tr '\n' ' ')"
    if [ "$kind" = static ]; then
        [ -f "$prefix/lib/libtobrin.a" ] || fail "static: no lib/libtobrin.a"
        [ ! -e "$prefix/lib/libtobrin.so" ] || fail "static: a shared library too"
    else
        [ -f "$prefix/lib/libtobrin.so.1.0.0" ] && [ -L "$prefix/lib/libtobrin.so.1" ] &&
            [ -L "$prefix/lib/libtobrin.so" ] || fail "shared: no libtobrin.so.1.0.0 with its links"
        readelf -d "$prefix/lib/libtobrin.so.1.0.0" | grep -q 'SONAME.*\[libtobrin\.so\.1\]' ||
            fail "shared: the soname is not libtobrin.so.1"
        [ ! -e "$prefix/lib/libtobrin.a" ] || fail "shared: a static library too"
    fi

    # Through find_package.
    cmake -S "$src/tests/install" -B "$work/$kind-user" -DCMAKE_PREFIX_PATH="$prefix" \
        "${userflags[@]}" >/dev/null
    cmake --build "$work/$kind-user" >/dev/null
    got=$("$work/$kind-user/tobrinuser" "$work/$kind-one.mid")
    [ "$got" = "$expected" ] || fail "$kind: the find_package build wrote: $got"

    # Through pkg-config; a shared library is found at run time through the library path.
    local pc=(env PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config)
    local cflags
    cflags=$("${pc[@]}" --cflags tobrin | xargs)
    [ "$(realpath "${cflags#-I}")" = "$(realpath "$prefix/include/tobrin")" ] ||
        fail "$kind: pkg-config --cflags gives $cflags"
    # shellcheck disable=SC2046 # the flags are words
    g++ -std=c++20 $sanflags "$src/tests/install/main.cpp" -o "$work/$kind-pcuser" \
        $("${pc[@]}" --cflags --libs tobrin)
    got=$(LD_LIBRARY_PATH="$prefix/lib" "$work/$kind-pcuser" "$work/$kind-two.mid")
    [ "$got" = "$expected" ] || fail "$kind: the pkg-config build wrote: $got"
    if [ "$kind" = shared ]; then
        readelf -d "$work/$kind-pcuser" | grep -q 'NEEDED.*\[libtobrin\.so\.1\]' ||
            fail "shared: the pkg-config build does not use libtobrin.so.1"
    fi

    # The programs run from the prefix (a shared library found beside them), and the manual
    # pages are where man looks for them, rendering without a warning.
    for f in "${programs[@]}"; do
        "$prefix/bin/$f" --version >/dev/null || fail "$kind: bin/$f does not run"
        local page
        page=$(man --manpath="$prefix/share/man" -w "$f") || fail "$kind: man does not find $f"
        [ "$page" = "$prefix/share/man/man1/$f.1" ] || fail "$kind: man finds $page for $f"
        cmp -s "$page" "$src/man/$f.1" || fail "$kind: $page is not man/$f.1"
        local warnings
        warnings=$(MANWIDTH=80 MANPAGER=cat man --warnings -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$kind: $f.1: $warnings"
        cmp -s "$prefix/share/bash-completion/completions/$f" "$src/completions/varnel.bash" ||
            fail "$kind: no bash completion for $f in share/bash-completion/completions"
    done
    "$prefix/bin/varnel" "$src/examples/demo.sng" "$work/$kind-demo.mid" >/dev/null 2>&1 ||
        fail "$kind: the installed varnel does not convert the demo"
}

cmake --install "$build" --prefix "$work/static" >/dev/null
checkinstall "$work/static" static
# Programs built with the C++ runtime inside (the default of a static g++ build) load only the
# C library, so that a short run does not pay for loading libstdc++.
if grep -q '^TOBRIN_STATIC_RUNTIME:BOOL=ON' "$build/CMakeCache.txt"; then
    for f in "${programs[@]}"; do
        needed=$(readelf -d "$work/static/bin/$f" | grep NEEDED || true)
        if grep -q 'libstdc++\|libgcc_s' <<<"$needed"; then
            fail "static: bin/$f loads the shared C++ runtime: $needed"
        fi
    done
fi

# The same sources as a shared library: the library and the installed programs only.
cmake -S "$src" -B "$work/shared-build" -DBUILD_SHARED_LIBS=ON -DTOBRIN_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$work/shared-build" -j "$(nproc)" --target tobrin "${programs[@]}" >/dev/null
cmake --install "$work/shared-build" --prefix "$work/shared" >/dev/null
readelf -d "$work/shared/bin/varnel" | grep -q 'NEEDED.*\[libtobrin\.so\.1\]' ||
    fail "shared: the installed varnel does not use libtobrin.so.1"
checkinstall "$work/shared" shared
echo "installed package works static and shared, through find_package and pkg-config," \
    "with its programs and manual pages"
