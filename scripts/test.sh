#!/bin/sh
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs every test, then builds the fuzz targets with clang and runs each briefly.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh asan
ctest --preset asan
cmake --preset fuzz >/dev/null
if cmake --build --preset fuzz --target help | grep -q '^fuzzers:'; then
    cmake --build --preset fuzz --target fuzzers
    ctest --preset fuzz
fi
