#!/bin/sh
# Installs what is missing, builds, and runs every test. Then the hardening
# pass: the suites without windows once more under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan; any report fails its test), and
# every fuzz target for 15 s (scripts/fuzz.sh). Exits non-zero when anything
# fails.
set -e
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh build
(cd build && ctest --output-on-failure -j "$(nproc)" --timeout 600)
./scripts/build.sh build-asan
UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j "$(nproc)" --timeout 600
./scripts/fuzz.sh
