#!/bin/sh
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs every test and the package test, then builds the fuzz targets with clang and runs
# each briefly.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh asan
ctest --preset asan
# The Debian package of the same build: installed, used from /usr/bin and purged (root only).
if [ "$(id -u)" -eq 0 ]; then
    scripts/package-test.sh build/asan
else
    echo "test.sh: the package test needs root; skipped"
fi
cmake --preset fuzz >/dev/null
if cmake --build --preset fuzz --target help | grep -q '^fuzzers:'; then
    cmake --build --preset fuzz --target fuzzers
    ctest --preset fuzz
fi
