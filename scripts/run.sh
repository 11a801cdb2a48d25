#!/bin/sh
# Installs what is missing, builds, and starts Mirla. Arguments go to mirla.
set -e
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh build >/dev/null
exec ./build/bin/mirla "$@"
