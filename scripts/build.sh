#!/bin/sh
# Configures (once) and builds Mirla in the folder given (default: build),
# all of it or the targets named after the folder.
#   build-asan: the hardening build (clang, AddressSanitizer and
#   UndefinedBehaviorSanitizer, the fuzz targets, no windows) that
#   scripts/test.sh and scripts/fuzz.sh use.
set -e
cd "$(dirname "$0")/.."
dir=${1:-build}
[ $# -gt 0 ] && shift
if [ ! -f "$dir/build.ninja" ]; then
  case "$dir" in
  build-asan)
    # -O1 with line tables only: what the sanitizers need for fast runs and
    # readable reports, at half the compile time of -O2 -g.
    CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
      -DMIRLA_FUZZ=ON -DMIRLA_WINDOWS=OFF >/dev/null ;;
  *)
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ;;
  esac
fi
if [ $# -gt 0 ]; then
  cmake --build "$dir" -j "$(nproc)" --target "$@"
else
  cmake --build "$dir" -j "$(nproc)"
fi
