#!/bin/sh
# Installs what is missing, builds, and runs every test. Exits non-zero when
# anything fails.
set -e
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh build
cd build
ctest --output-on-failure -j "$(nproc)" --timeout 600
