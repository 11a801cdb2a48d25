#!/bin/sh
# Builds the Debian package build-package/mirla_<version>_<arch>.deb: the
# programs, the shipped data, the desktop entry, icons, AppStream metadata
# and manual pages. Its own build folder, with tests and benchmarks off, so
# it compiles only what the package ships and leaves the test build alone.
# Install it with
#   sudo apt install ./build-package/mirla_*.deb
set -e
cd "$(dirname "$0")/.."
./scripts/deps.sh
dir=build-package
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMIRLA_BUILD_TESTS=OFF -DMIRLA_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$dir" -j "$(nproc)" >/dev/null
cd "$dir"
cpack -G DEB >/dev/null
rm -rf _CPack_Packages
ls "$PWD"/mirla_*.deb
