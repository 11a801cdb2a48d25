#!/bin/sh
# Builds the Debian package build/mirla_<version>_<arch>.deb from a fresh
# build: the programs, the shipped data, the desktop entry, icons, AppStream
# metadata and manual pages. Install it with
#   sudo apt install ./build/mirla_*.deb
set -e
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/build.sh build >/dev/null
cd build
cpack -G DEB >/dev/null
rm -rf _CPack_Packages
ls "$PWD"/mirla_*.deb
