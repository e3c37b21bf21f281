#!/usr/bin/env bash
# Sets up, builds tavo-demo and a demo game (a 3 MiB HiROM cartridge with battery RAM, a real SFC
# program), dumps that cartridge from a virtual reader into demo/FULL_DUMP.SFC, then says whether
# the image matches the cartridge's address space byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
install_missing "${build_packages[@]}"

cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DTAVO_TESTS=OFF >/dev/null
cmake --build build/demo --target tavo tavo-demo demo_games -j"$(nproc)" >/dev/null

game=(--game ../build/demo/game/demo-hirom-3m.sfc --map hirom
      --save ../build/demo/game/demo-hirom-3m.srm)
mkdir -p demo
cd demo
status=0
../build/demo/reader/tavo-demo "${game[@]}" || status=$?
echo
echo "tavo-demo exited with status $status."
../build/demo/reader/tavo-demo "${game[@]}" --cartridge demo-cartridge.bin
if [ "$status" -eq 0 ] && cmp -s FULL_DUMP.SFC demo-cartridge.bin; then
    echo "demo/FULL_DUMP.SFC ($(stat -c %s FULL_DUMP.SFC) bytes) matches the demo cartridge byte for byte."
else
    echo "demo/FULL_DUMP.SFC does NOT match the demo cartridge."
    exit 1
fi
