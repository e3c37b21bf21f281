#!/usr/bin/env bash
# Sets up, builds tavo-demo and a demo game (a 3 MiB HiROM cartridge with battery RAM, a real SFC
# program), dumps that cartridge from a virtual reader into demo/FULL_DUMP.SFC, then says whether
# the image matches the cartridge's address space byte for byte; then sfc-rom turns the dump into
# the game file and its save, with its report and verdict, and a picture of the bus beside them,
# and once more with a DAT of the demo games, which names the files and vouches for the ROM.
# Where the machine can mount FUSE, sfc-rom then reads the same game straight from sfc-reader, once
# through clean contacts and once through dirty ones that it mends; elsewhere it says why it cannot.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
# fuse3 brings fusermount3, with which sfc-reader mounts the virtual reader for the direct read.
say "Checking the packages the build needs"
install_missing "${build_packages[@]}" fuse3

say "Building tavo, tavo-demo, sfc-rom, sfc-reader and the demo games in build/demo (a few minutes the first time)"
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DTAVO_TESTS=OFF >/dev/null
cmake --build build/demo --target tavo tavo-demo sfc-rom demo_games -j"$(nproc)" >/dev/null
# sfc-reader is there only where libfuse3 is.
cmake --build build/demo --target sfc-reader -j"$(nproc)" >/dev/null 2>&1 || true

# What to try next, said however the demo ends.
next_steps() {
    echo
    say "Done. Next:"
    echo "  - read a cartridge straight from a reader, no dump in between: build/demo/programs/sfc-rom"
    echo "    with no DUMP (README: 'Or in one step: the direct read')"
    echo "  - back up or restore its save games: sfc-save backup, sfc-save restore FILE (doc/programs.md: 'Save games: sfc-save')"
    echo "  - the Windows programs under Wine: doc/developing.md, 'Trying tavo.exe against the virtual reader by hand'"
}

game=(--game ../build/demo/game/demo-hirom-3m.sfc --map hirom
      --save ../build/demo/game/demo-hirom-3m.srm)
mkdir -p demo
cd demo
status=0
say "Dumping the demo cartridge (a 3 MiB HiROM game with battery RAM) from a virtual reader into demo/FULL_DUMP.SFC"
../build/demo/programs/tavo-demo "${game[@]}" || status=$?
echo
echo "tavo-demo exited with status $status."
../build/demo/programs/tavo-demo "${game[@]}" --cartridge demo-cartridge.bin
if [ "$status" -eq 0 ] && cmp -s FULL_DUMP.SFC demo-cartridge.bin; then
    echo "demo/FULL_DUMP.SFC ($(stat -c %s FULL_DUMP.SFC) bytes) matches the demo cartridge byte for byte."
else
    echo "demo/FULL_DUMP.SFC does NOT match the demo cartridge."
    exit 1
fi

# From the dump to the game file an emulator plays, and its save file, with the verdict.
echo
say "sfc-rom FULL_DUMP.SFC:"
rom_status=0
../build/demo/programs/sfc-rom --force -o demo-game.sfc --picture demo-game.svg FULL_DUMP.SFC || rom_status=$?
if [ "$rom_status" -eq 0 ] && cmp -s demo-game.sfc ../build/demo/game/demo-hirom-3m.sfc &&
    cmp -s demo-game.srm ../build/demo/game/demo-hirom-3m.srm; then
    echo "demo/demo-game.sfc and demo/demo-game.srm are the demo game and its save RAM, byte for byte."
    echo "demo/demo-game.svg is the picture of the bus: open it in a browser."
else
    echo "sfc-rom exited with status $rom_status; its files do NOT match the demo game."
    exit 1
fi

# The dump looked up in a database of known-good dumps: a small DAT of the demo games, in a data
# folder of its own, names the files after the game's entry and vouches for the ROM.
data_home=$(mktemp -d "${TMPDIR:-/tmp}/tavo-demo-data.XXXXXX")
mkdir "$data_home/tavo"
{
    echo 'clrmamepro ( name "tavo demo games" version 1 )'
    for rom in ../build/demo/game/demo-*.sfc; do
        printf 'game ( name "Tavo Demo %s (World)" rom ( name "%s" size %s crc %s sha1 %s ) )\n' \
            "$(basename "$rom" .sfc | sed 's/^demo-//')" "$(basename "$rom")" "$(stat -c %s "$rom")" \
            "$(gzip -c <"$rom" | tail -c 8 | head -c 4 | od -An -tx4 | tr -d ' ')" "$(sha1sum <"$rom" | cut -d' ' -f1)"
    done
} >"$data_home/tavo/demo-games.dat"
echo
say "sfc-rom FULL_DUMP.SFC, with a DAT of the demo games in the data folder (XDG_DATA_HOME=$data_home):"
mkdir -p known-good
dat_status=0
(cd known-good && XDG_DATA_HOME=$data_home ../../build/demo/programs/sfc-rom --force ../FULL_DUMP.SFC) || dat_status=$?
rm -r "$data_home"
if [ "$dat_status" -eq 0 ] && cmp -s "known-good/Tavo Demo hirom-3m (World).sfc" ../build/demo/game/demo-hirom-3m.sfc; then
    echo "demo/known-good/Tavo Demo hirom-3m (World).sfc is the known-good dump the DAT names."
else
    echo "sfc-rom exited with status $dat_status; the DAT did NOT name the demo game."
    exit 1
fi

# Straight from the reader, no dump in between: sfc-reader serves the game on its board through
# FUSE, and sfc-rom reads only what the game needs.
echo
reader=../build/demo/programs/sfc-reader
if [ ! -x "$reader" ]; then
    echo "The direct read is not shown: sfc-reader was not built (it needs libfuse3, package libfuse3-dev)."
    next_steps
    exit 0
fi
if [ ! -c /dev/fuse ] || [ ! -r /dev/fuse ] || [ ! -w /dev/fuse ] || ! command -v fusermount3 >/dev/null; then
    echo "The direct read is not shown: this machine cannot mount FUSE (no usable /dev/fuse or no fusermount3)."
    next_steps
    exit 0
fi
mount_dir=$(mktemp -d "${TMPDIR:-/tmp}/tavo-demo-reader.XXXXXX")
reader_pid=""
stop_reader() {
    [ -z "$reader_pid" ] || { fusermount3 -u "$mount_dir" 2>/dev/null || true; wait "$reader_pid" 2>/dev/null || true; }
    reader_pid=""
}
trap 'stop_reader; rmdir "$mount_dir" 2>/dev/null || true' EXIT

# direct_read NAME [SFC_READER_OPTIONS...]: serves the game, reads it into demo/NAME.sfc and .srm.
direct_read() {
    local name=$1
    shift
    "$reader" "${game[@]}" "$@" "$mount_dir" &
    reader_pid=$!
    for _ in $(seq 100); do
        [ -e "$mount_dir/T-DRIVER.DMP" ] && break
        sleep 0.05
    done
    local status=0
    ../build/demo/programs/sfc-rom --drive "$mount_dir" --force -o "$name.sfc" || status=$?
    stop_reader
    if [ "$status" -eq 0 ] && cmp -s "$name.sfc" ../build/demo/game/demo-hirom-3m.sfc &&
        cmp -s "$name.srm" ../build/demo/game/demo-hirom-3m.srm; then
        echo "demo/$name.sfc and demo/$name.srm are the demo game and its save RAM, byte for byte."
    else
        echo "sfc-rom exited with status $status; its files do NOT match the demo game."
        exit 1
    fi
}

say "sfc-rom --drive (sfc-reader serving the cartridge through FUSE):"
direct_read direct-game
echo
say "The same through dirty contacts (sfc-reader --flaky 0.0003: one byte in about 3300 served"
echo "with a bit flipped); sfc-rom reads again where its reads disagree and names the data lines:"
direct_read direct-mended --flaky 0.0003,1
next_steps
