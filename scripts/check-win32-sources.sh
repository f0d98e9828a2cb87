#!/usr/bin/env bash
# Compiles every source of the program for Win32, syntax only, with Debian's
# mingw-w64 compiler against Qt's and the libraries' headers: a POSIX call in
# code that must run on Windows fails here. The flags come from a configured
# Linux build (the release preset by default). Only what changed is checked
# again; a few minutes from scratch.
#   scripts/check-win32-sources.sh [LINUX_BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${1:-build/release}"
OUT=build/win32-check
CXX=x86_64-w64-mingw32-g++-posix

fail() { echo "check-win32: $*" >&2; exit 1; }
[ -f "$BUILD/compile_commands.json" ] || fail "нет $BUILD/compile_commands.json (сначала cmake --preset release)"
command -v "$CXX" >/dev/null || fail "нет $CXX (scripts/setup-deps.sh --windows)"

cmake -DCOMPILE_COMMANDS="$BUILD/compile_commands.json" -DSOURCE_DIR="$PWD" -DOUT="$OUT" \
  -DCXX="$CXX" -P cmake/win32-syntax-check.cmake
# Every failure is listed, not just the first.
ninja -C "$OUT" -k 0
