#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the release suites,
# a syntax-only Win32 compile of every source of the program, the Windows
# suite (mingw-w64 build under wine, against the simulator),
# a bounded run of each fuzz target, the suites again under the address and
# undefined-behaviour sanitizers, and the threaded suites (device and action
# queue, end to end) under the thread sanitizer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-deps.sh --windows
# Five configurations share most of their sources: a compiler cache keeps
# repeated runs short (a first run builds everything).
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
fi

# The screenshot tour writes one picture per screen here.
export KELMAR_SCREENSHOTS="${KELMAR_SCREENSHOTS:-$PWD/build/screenshots}"

echo "== release build and tests"
cmake --preset release >/dev/null
cmake --build --preset release
ctest --preset release

echo "== the Debian package, checked by lintian"
(cd build/release && cpack -G DEB >/dev/null)
scripts/lint-package.sh build/release/kelmar740_*_amd64.deb

echo "== Windows: every source compiled for Win32, the mingw-w64 build and its suite under wine"
scripts/check-win32-sources.sh build/release
cmake --preset mingw >/dev/null
cmake --build --preset mingw
scripts/test-windows.sh build/release/apps/orvex-sim build/mingw/tests/windows/test_windows.exe

echo "== fuzz targets (bounded runs)"
scripts/run-fuzz.sh "${FUZZ_SECONDS:-30}"

echo "== asan build and tests"
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan

echo "== tsan build and the threaded suites"
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target test_device test_e2e
ctest --preset tsan
