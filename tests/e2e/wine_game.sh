#!/usr/bin/env bash
# From the cartridge to a game that plays: sfc-reader serves a demo game on its board, the real
# tavo.exe dumps it under Wine, sfc-rom turns the dump into the game file and its save, and a real
# SFC emulator runs that file: the program's own sum of its ROM, left in work RAM, must be the sum
# of the original ROM, and the battery RAM the size the game declares.
#
# usage: wine_game.sh TAVO_EXE PREFIX_CACHE_DIR SFC_READER SFC_ROM EMU_RUN CORE GAME MAP SAVE RAM_BYTES
set -u -o pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[ $# -eq 10 ] || fail "usage: $0 TAVO_EXE PREFIX_CACHE_DIR SFC_READER SFC_ROM EMU_RUN CORE GAME MAP SAVE RAM_BYTES"
tavo=$1 prefix_cache=$2 reader=$3 sfc_rom=$4 emu_run=$5 core=$6 game=$7 map=$8 save=$9 ram_bytes=${10}

require_wine
require_fuse
[ -f "$tavo" ] || fail "$tavo does not exist: build the Windows program first (cmake --preset windows && cmake --build --preset windows)"
[ -f "$core" ] || skip "the emulator core $core is not there (scripts/setup.sh fetches it)"

make_work_dir
make_wine_prefix "$prefix_cache"
# The game takes the image's place on sfc-reader's command line: the last option is --game.
mount_reader "$reader" "$game" "$e2e_work/traffic.log" --map "$map" --save "$save" --game
map_reader_drive
run_tavo "$tavo" "$e2e_work/console.out"
[ "$tavo_status" -eq 0 ] || fail "tavo.exe exited with status $tavo_status: $(tail -c 200 "$e2e_work/console.out")"

(cd "$e2e_work/run" && "$sfc_rom" -o game.sfc FULL_DUMP.SFC >"$e2e_work/report.txt" 2>&1)
status=$?
cat "$e2e_work/report.txt"
[ "$status" -eq 0 ] || fail "sfc-rom exited with status $status, expected 0 (checksum verified)"
[ "$(stat -c %s "$e2e_work/run/game.srm")" -eq "$ram_bytes" ] ||
    fail "the save file holds $(stat -c %s "$e2e_work/run/game.srm") bytes, expected $ram_bytes"

"$emu_run" --core "$core" --expect-sum-of "$game" --expect-sram-size "$ram_bytes" "$e2e_work/run/game.sfc"
status=$?
[ "$status" -ne "$SKIP" ] || skip "the emulator core could not be loaded"
[ "$status" -eq 0 ] || fail "the game extracted from the dump did not run right in the emulator (status $status)"
echo "PASS: $(basename "$game"): dumped by tavo.exe, extracted by sfc-rom, played by the emulator with the original ROM's sum"
