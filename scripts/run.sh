#!/bin/sh
# Installs what is missing, builds, and starts Mirla. Arguments go to mirla.
# With --demo first: starts Mirla on a throwaway local mail system instead
# (scripts/demo.sh).
set -e
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh build >/dev/null
if [ "${1:-}" = "--demo" ]; then
  shift
  exec ./scripts/demo.sh "$@"
fi
exec ./build/bin/mirla "$@"
