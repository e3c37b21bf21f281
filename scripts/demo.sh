#!/usr/bin/env bash
# Sets up, builds tavo-demo and a demo game (a 3 MiB HiROM cartridge with battery RAM, a real SFC
# program), dumps that cartridge from a virtual reader into demo/FULL_DUMP.SFC, then says whether
# the image matches the cartridge's address space byte for byte; then sfc-rom turns the dump into
# the game file and its save, with its report and verdict, and a picture of the bus beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
install_missing "${build_packages[@]}"

cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DTAVO_TESTS=OFF >/dev/null
cmake --build build/demo --target tavo tavo-demo sfc-rom demo_games -j"$(nproc)" >/dev/null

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

# From the dump to the game file an emulator plays, and its save file, with the verdict.
echo
echo "sfc-rom FULL_DUMP.SFC:"
rom_status=0
../build/demo/rom/sfc-rom --force -o demo-game.sfc --picture demo-game.svg FULL_DUMP.SFC || rom_status=$?
if [ "$rom_status" -eq 0 ] && cmp -s demo-game.sfc ../build/demo/game/demo-hirom-3m.sfc &&
    cmp -s demo-game.srm ../build/demo/game/demo-hirom-3m.srm; then
    echo "demo/demo-game.sfc and demo/demo-game.srm are the demo game and its save RAM, byte for byte."
    echo "demo/demo-game.svg is the picture of the bus: open it in a browser."
else
    echo "sfc-rom exited with status $rom_status; its files do NOT match the demo game."
    exit 1
fi
