#!/bin/sh
# Installs what is missing, builds, and runs every test. Then the hardening
# pass: the suites without windows once more under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan; any report fails its test), and
# every fuzz target for 15 s (scripts/fuzz.sh). Exits non-zero when anything
# fails.
set -e
cd "$(dirname "$0")/.."
# The suites must never reach the desktop session of whoever runs them (its
# keyring, its notification service): those that need a bus start their
# own and set this themselves. An address that fails at once, not none, so
# that nothing tries $XDG_RUNTIME_DIR/bus either.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/mirla-tests-use-their-own-bus
./scripts/deps.sh
./scripts/build.sh build
(cd build && ctest --output-on-failure -j "$(nproc)" --timeout 600)
./scripts/build.sh build-asan
UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j "$(nproc)" --timeout 600
./scripts/fuzz.sh
