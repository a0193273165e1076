#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds a small outside project against it, once
# through CMake's find_package(tobrin) and once through pkg-config.
set -euo pipefail
build=${TOBRIN_BIN_DIR:?}
src=${TOBRIN_SOURCE_DIR:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/varnel include/tobrin.h lib/libtobrin.a lib/cmake/tobrin/tobrinConfig.cmake lib/pkgconfig/tobrin.pc; do
    [ -e "$work/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

flags=()
if grep -q '^TOBRIN_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
    flags=(-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined)
fi
cmake -S "$src/tests/install" -B "$work/user" -DCMAKE_PREFIX_PATH="$work/prefix" "${flags[@]}" >/dev/null
cmake --build "$work/user" >/dev/null
expected="4D 54 68 64 00 00 00 06 00 01 00 01 00 60 4D 54 72 6B 00 00 00 0B 00 90 3C 64 60 3C 00 00 FF 2F 00"
got=$("$work/user/tobrinuser" "$work/one.mid")
[ "$got" = "$expected" ] || { echo "find_package build wrote: $got"; exit 1; }

sanflags=""
[ ${#flags[@]} -gt 0 ] && sanflags="-fsanitize=address,undefined"
PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" \
    g++ -std=c++20 $sanflags "$src/tests/install/main.cpp" -o "$work/pcuser" \
    $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs tobrin)
got=$("$work/pcuser" "$work/two.mid")
[ "$got" = "$expected" ] || { echo "pkg-config build wrote: $got"; exit 1; }
echo "installed package works through find_package and pkg-config"
