#!/usr/bin/env bash
# From the cartridge to a game that plays: sfc-reader serves a demo game on its board, and either
# the real tavo.exe dumps it under Wine and sfc-rom turns the dump into the game file and its save
# ("dump"), or the real sfc-rom.exe under Wine reads the game straight from the reader ("direct");
# then a real SFC emulator runs that file: the program's own sum of its ROM, left in work RAM,
# must be the sum of the original ROM, and the battery RAM the size the game declares.
#
# usage: wine_game.sh dump TAVO_EXE PREFIX_CACHE_DIR SFC_READER EMU_RUN CORE GAME MAP SAVE RAM_BYTES SFC_ROM
#        wine_game.sh direct SFC_ROM_EXE PREFIX_CACHE_DIR SFC_READER EMU_RUN CORE GAME MAP SAVE RAM_BYTES
set -u -o pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

mode=${1:-}
case $mode in
dump) [ $# -eq 11 ] || fail "usage: $0 dump TAVO_EXE PREFIX_CACHE_DIR SFC_READER EMU_RUN CORE GAME MAP SAVE RAM_BYTES SFC_ROM" ;;
direct) [ $# -eq 10 ] || fail "usage: $0 direct SFC_ROM_EXE PREFIX_CACHE_DIR SFC_READER EMU_RUN CORE GAME MAP SAVE RAM_BYTES" ;;
*) fail "unknown mode '$mode' (dump or direct)" ;;
esac
windows_exe=$2 prefix_cache=$3 reader=$4 emu_run=$5 core=$6 game=$7 map=$8 save=$9 ram_bytes=${10}
sfc_rom=${11:-}

require_wine
require_fuse
[ -f "$windows_exe" ] || fail "$windows_exe does not exist: build the Windows program first (cmake --preset windows && cmake --build --preset windows)"
[ -f "$core" ] || skip "the emulator core $core is not there (scripts/setup.sh fetches it)"

make_work_dir
make_wine_prefix "$prefix_cache"
# The game takes the image's place on sfc-reader's command line: the last option is --game.
mount_reader "$reader" "$game" "$e2e_work/traffic.log" --map "$map" --save "$save" --game
map_reader_drive
if [ "$mode" = dump ]; then
    run_tavo "$windows_exe" "$e2e_work/console.out"
    [ "$tavo_status" -eq 0 ] || fail "tavo.exe exited with status $tavo_status: $(tail -c 200 "$e2e_work/console.out")"
    (cd "$e2e_work/run" && "$sfc_rom" -o game.sfc FULL_DUMP.SFC >"$e2e_work/report.txt" 2>&1)
    status=$?
    cat "$e2e_work/report.txt"
    [ "$status" -eq 0 ] || fail "sfc-rom exited with status $status, expected 0 (checksum verified)"
    game_file=$e2e_work/run/game.sfc
else
    # Without a dump, sfc-rom.exe finds the reader as tavo.exe does and names the files by title.
    run_tavo "$windows_exe" "$e2e_work/report.txt"
    cat "$e2e_work/report.txt"
    [ "$tavo_status" -eq 0 ] || fail "sfc-rom.exe exited with status $tavo_status, expected 0 (checksum verified)"
    game_file=$(ls "$e2e_work"/run/*.sfc 2>/dev/null)
    [ -f "$game_file" ] || fail "sfc-rom.exe left no single game file: $(ls -A "$e2e_work/run")"
fi
save_file=${game_file%.sfc}.srm
[ "$(stat -c %s "$save_file")" -eq "$ram_bytes" ] ||
    fail "the save file holds $(stat -c %s "$save_file") bytes, expected $ram_bytes"

"$emu_run" --core "$core" --expect-sum-of "$game" --expect-sram-size "$ram_bytes" "$game_file"
status=$?
[ "$status" -ne "$SKIP" ] || skip "the emulator core could not be loaded"
[ "$status" -eq 0 ] || fail "the game ($mode) did not run right in the emulator (status $status)"
if [ "$mode" = dump ]; then
    echo "PASS: $(basename "$game"): dumped by tavo.exe, extracted by sfc-rom, played by the emulator with the original ROM's sum"
else
    echo "PASS: $(basename "$game"): read straight from the reader by sfc-rom.exe, played by the emulator with the original ROM's sum"
fi
