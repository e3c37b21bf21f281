#!/usr/bin/env bash
# Sets up, builds tavo-demo and dumps the built-in demo cartridge from a virtual reader into
# demo/FULL_DUMP.SFC, then says whether the image matches the cartridge byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
install_missing "${build_packages[@]}"

cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DTAVO_TESTS=OFF >/dev/null
cmake --build build/demo --target tavo tavo-demo -j"$(nproc)" >/dev/null

mkdir -p demo
cd demo
status=0
../build/demo/reader/tavo-demo || status=$?
echo
echo "tavo-demo exited with status $status."
../build/demo/reader/tavo-demo --cartridge demo-cartridge.bin
if [ "$status" -eq 0 ] && cmp -s FULL_DUMP.SFC demo-cartridge.bin; then
    echo "demo/FULL_DUMP.SFC ($(stat -c %s FULL_DUMP.SFC) bytes) matches the demo cartridge byte for byte."
else
    echo "demo/FULL_DUMP.SFC does NOT match the demo cartridge."
    exit 1
fi
