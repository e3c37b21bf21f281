#!/usr/bin/env bash
# sfc-rom reading the cartridge straight from the reader, with no dump in between: sfc-reader
# serves each demo game on its board, and the Linux sfc-rom given the mount with --drive ("linux")
# or the real sfc-rom.exe under Wine finding the reader as drive E: ("wine") must write the exact
# ROM and battery RAM, having had no more served from DUMP.ROM than the ROM and the RAM twice each
# (every byte read twice and compared) and 256 KiB of evidence. Then the contacts go bad: bytes that read unsteadily are mended into the
# exact ROM and named; a data line stuck low gives reads that agree and a checksum that does not;
# a blank cartridge and reads that are noise are refused; a reader lost during the read
# ends the run with nothing written. A Sufami Turbo adapter with two mini-cartridges and a BS-X
# cartridge with its memory pack give their slots' files beside the game; the chips that must be
# told what to show (a 6 MiB S-DD1 game, an SPC7110 game) are read exact, their registers put back.
#
# usage: direct_read.sh linux|wine SFC_ROM SFC_READER MAKE_TEST_GAME PREFIX_CACHE_DIR GAME_DIR NAME:MAP...
#   (GAME_DIR/demo-NAME.sfc and .srm are the demo games; PREFIX_CACHE_DIR serves wine only)
set -u -o pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/chip_registers.sh"

[ $# -ge 6 ] || fail "usage: $0 linux|wine SFC_ROM SFC_READER MAKE_TEST_GAME PREFIX_CACHE_DIR GAME_DIR NAME:MAP..."
mode=$1 sfc_rom=$2 reader=$3 make_test_game=$4 prefix_cache=$5 game_dir=$6
shift 6
games=("$@")
case $mode in
linux | wine) ;;
*) fail "unknown mode '$mode' (linux or wine)" ;;
esac

require_fuse
if [ "$mode" = wine ]; then
    require_wine
    [ -f "$sfc_rom" ] || fail "$sfc_rom does not exist: build the Windows programs first (cmake --preset windows && cmake --build --preset windows)"
fi
# The faults are tried on the 1 MiB LoROM and the 6 MiB ExHiROM games.
for name in lorom-1m exhirom-6m "${games[@]%%:*}"; do
    [ -f "$game_dir/demo-$name.sfc" ] || skip "the demo games were not built (ca65/ld65, package cc65)"
done

make_work_dir
[ "$mode" = wine ] && make_wine_prefix "$prefix_cache"
# Never the user's own DAT files (under Wine, %APPDATA% is the fresh prefix's).
export XDG_DATA_HOME=$e2e_work/data

# serve NAME MAP [OPTIONS...]: sfc-reader with the demo game on its board, logging into
# $e2e_work/NAME.log; E: under Wine.
serve() {
    local name=$1 map=$2
    shift 2
    serve_game "$e2e_work/$name.log" "$game_dir/demo-$name.sfc" "$map" "$game_dir/demo-$name.srm" "$@"
}

# run_direct DIR [ARGS...]: sfc-rom reading the served reader, in $e2e_work/DIR, its standard
# output into $e2e_work/DIR.out (through a pipe under Wine, CR LF turned into LF) and its standard
# error into DIR.err; the exit status in rom_status.
run_direct() {
    run_on_reader "$sfc_rom" "$@"
    rom_status=$?
    sed -i 's/\r$//' "$e2e_work/$1.out"
    return "$rom_status"
}

expect_status() {
    [ "$rom_status" -eq "$1" ] ||
        fail "$2: exit status $rom_status, expected $1: $(cat "$e2e_work/$3.out" "$e2e_work/$3.err")"
}

source "$(dirname "${BASH_SOURCE[0]}")/../support/report_lines.sh"
expect_in_report() {
    grep -qE -- "$2" <(report_lines "$e2e_work/$3.out") || fail "$1: the report has no line matching '$2': $(cat "$e2e_work/$3.out")"
}

# expect_game DIR NAME: DIR holds the demo game's ROM and battery RAM, byte for byte, and no
# other file.
expect_game() {
    local dir=$e2e_work/$1 name=$2 title
    title="TAVO DEMO ${name^^}"
    cmp -s "$game_dir/demo-$name.sfc" "$dir/$title.sfc" ||
        fail "$name: the ROM file differs from the game: $(ls -A "$dir") $(cmp "$game_dir/demo-$name.sfc" "$dir/$title.sfc" 2>&1)"
    cmp -s "$game_dir/demo-$name.srm" "$dir/$title.srm" ||
        fail "$name: the save file differs from the battery RAM: $(cmp "$game_dir/demo-$name.srm" "$dir/$title.srm" 2>&1)"
    [ "$(ls -A "$dir" | wc -l)" -eq 2 ] || fail "$name: more files than the ROM and save: $(ls -A "$dir")"
}

# header_rom_bytes GAME MAP: the ROM size the game's internal header states (its byte 0x17 is
# log2 of the size in KiB), the header being where the map puts 00:FFC0 in the file.
header_rom_bytes() {
    local at
    case $2 in
    lorom) at=$((0x7fc0)) ;;
    hirom) at=$((0xffc0)) ;;
    exhirom) at=$((0x40ffc0)) ;;
    esac
    echo $((1024 << $(od -An -tu1 -j $((at + 0x17)) -N1 "$1")))
}

# served_bytes LOG: the bytes the reader served from DUMP.ROM.
served_bytes() {
    awk '$1 == "read" && $2 == "DUMP.ROM" { sum += $4 } END { print sum + 0 }' "$1"
}

# Every demo game, read whole and nothing more than the budget allows.
for game in "${games[@]}"; do
    name=${game%%:*} map=${game#*:}
    serve "$name" "$map"
    run_direct "$name"
    expect_status 0 "$name" "$name"
    expect_game "$name" "$name"
    expect_in_report "$name" "verified" "$name"
    expect_in_report "$name" "^Evidence   two reads of every byte agree and the checksum fits$" "$name"
    unmount_reader

    rom=$(stat -c %s "$game_dir/demo-$name.sfc")
    stated=$(header_rom_bytes "$game_dir/demo-$name.sfc" "$map")
    ram=$(stat -c %s "$game_dir/demo-$name.srm")
    budget=$((2 * (stated > rom ? stated : rom) + 2 * ram + 256 * 1024))
    served=$(served_bytes "$e2e_work/$name.log")
    [ "$served" -le "$budget" ] ||
        fail "$name: the reader served $served bytes of DUMP.ROM, more than the $budget the game needs"
    echo "$name: exact ROM and battery RAM; $served bytes served of a budget of $budget"
done

# The cartridges in a cartridge's own slots: a Sufami Turbo adapter with a 1 MiB mini-cartridge in
# slot A and a 512 KiB one in slot B, and a BS-X HiROM cartridge with a 1 MiB memory pack. The
# game and each slot's file byte for byte, status 0: two reads that agree prove a cartridge that
# carries no checksum.
"$make_test_game" sufami 262144 "$e2e_work/adapter.sfc" --title "SLOTS ADAPTER" &&
    "$make_test_game" --mini-cartridge 1048576 "$e2e_work/mini-a.st" &&
    "$make_test_game" --mini-cartridge 524288 "$e2e_work/mini-b.st" &&
    "$make_test_game" bsx-hirom 2097152 "$e2e_work/bsx.sfc" --title "SLOTS BSX" &&
    "$make_test_game" --noise 1048576 "$e2e_work/pack.bs" || fail "make_test_game failed"
for case in "sufami adapter SLOTS_ADAPTER mini-a.st:-slot-a.st mini-b.st:-slot-b.st" \
    "bsx-hirom bsx SLOTS_BSX pack.bs:-pack.bs"; do
    read -r board game title files <<<"$case"
    title=${title//_/ }
    options=()
    for file in $files; do
        case ${file#*:} in
        -slot-a.st) options+=(--slot-a "$e2e_work/${file%%:*}") ;;
        -slot-b.st) options+=(--slot-b "$e2e_work/${file%%:*}") ;;
        -pack.bs) options+=(--pack "$e2e_work/${file%%:*}") ;;
        esac
    done
    mount_reader "$reader" "" "$e2e_work/$board.log" --game "$e2e_work/$game.sfc" --map "$board" "${options[@]}"
    [ "$mode" = wine ] && map_reader_drive
    run_direct "$board"
    expect_status 0 "$board with its slots filled" "$board"
    cmp -s "$e2e_work/$game.sfc" "$e2e_work/$board/$title.sfc" || fail "$board: the game differs: $(ls -A "$e2e_work/$board")"
    for file in $files; do
        cmp -s "$e2e_work/${file%%:*}" "$e2e_work/$board/$title${file#*:}" ||
            fail "$board: $title${file#*:} differs from ${file%%:*}: $(ls -A "$e2e_work/$board")"
    done
    expect_in_report "$board" "^Evidence   two reads agree in every byte; a (mini-cartridge|memory pack) carries no checksum" "$board"
    unmount_reader
    echo "$board: the game and its slots' files byte for byte, status 0"
done

# A known-good dump needs no second read: with a DAT that holds the 1 MiB LoROM game, the ROM is
# served once and the RAM twice; with one whose entry has its size and CRC32 but another SHA-1,
# the ROM is read twice as ever.
source "$(dirname "${BASH_SOURCE[0]}")/../support/dat_files.sh"
known=$game_dir/demo-lorom-1m.sfc
sha1=$(sha1sum <"$known" | cut -d' ' -f1)
dat_clrmamepro "$e2e_work/known.dat" "Demo Game (World)" "$known" "$sha1"
dat_logiqx "$e2e_work/other.dat" "Demo Game (World)" "$known" "$(printf '%s' "$sha1" | tr 0-9a-f 1-9a-f0)"
for case in "known 1 Demo Game (World)" "other 2 TAVO DEMO LOROM-1M"; do
    read -r dat reads title <<<"$case"
    rm -f "$e2e_work/lorom-1m.log"
    serve lorom-1m lorom
    run_direct "dat-$dat" --dat ../$dat.dat
    expect_status 0 "a read with $dat.dat" "dat-$dat"
    cmp -s "$known" "$e2e_work/dat-$dat/$title.sfc" || fail "$dat.dat: the ROM file differs: $(ls -A "$e2e_work/dat-$dat")"
    cmp -s "$game_dir/demo-lorom-1m.srm" "$e2e_work/dat-$dat/$title.srm" || fail "$dat.dat: the save file differs"
    unmount_reader
    rom=$(header_rom_bytes "$known" lorom)
    ram=$(stat -c %s "$game_dir/demo-lorom-1m.srm")
    budget=$((reads * rom + 2 * ram + 256 * 1024))
    served=$(served_bytes "$e2e_work/lorom-1m.log")
    [ "$served" -le "$budget" ] || fail "$dat.dat: the reader served $served bytes, more than the $budget allowed"
    if [ "$dat" = known ]; then
        expect_in_report "$dat.dat" "^Evidence   verified: the known-good dump Demo Game \(World\), and the checksum fits$" "dat-$dat"
    else
        expect_in_report "$dat.dat" "^Evidence   two reads of every byte agree and the checksum fits$" "dat-$dat"
        [ "$served" -gt $((2 * rom)) ] || fail "$dat.dat: only $served bytes served: the ROM was not read twice"
    fi
    echo "$dat.dat: $served bytes served of a budget of $budget"
done

# The chips that must be told what to show: the S-DD1's megabytes beyond the fourth paged in
# through $4804, the SPC7110's data ROM through $4831-$4834. Each game exact, and every register
# the read wrote, by the reader's log, back at its power-on value.
for chip in "sdd1 6291456" "spc7110 3145728"; do
    read -r board size <<<"$chip"
    title="CHIP ${board^^}"
    "$make_test_game" "$board" "$size" "$e2e_work/$board.sfc" --save 8192 "$e2e_work/$board.srm" --title "$title" \
        >/dev/null || fail "cannot make the $board game"
    serve_game "$e2e_work/$board.log" "$e2e_work/$board.sfc" "$board" "$e2e_work/$board.srm"
    run_direct "$board"
    expect_status 0 "$board" "$board"
    unmount_reader
    cmp -s "$e2e_work/$board.sfc" "$e2e_work/$board/$title.sfc" ||
        fail "$board: the ROM file differs from the game: $(ls -A "$e2e_work/$board")"
    cmp -s "$e2e_work/$board.srm" "$e2e_work/$board/$title.srm" || fail "$board: the save file differs"
    grep -q '^register write' "$e2e_work/$board.log" || fail "$board: no register was written"
    # shellcheck disable=SC2046
    left=$(registers_left "$e2e_work/$board.log" $(power_on_registers "$board")) ||
        fail "$board: the reader's log leaves registers changed: $left"
    echo "$board: exact ROM and battery RAM, the chip's registers back as at power-on"
done

# Dirty contacts on the 1 MiB LoROM game: at this rate a read of it flips one bit in a few hundred
# of its bytes (about 310 a MiB measured with this seed), all eight data lines among them.
serve lorom-1m lorom --flaky 0.0003,16
run_direct flaky
expect_status 0 "unsteady reads" flaky
expect_game flaky lorom-1m
expect_in_report "unsteady reads" "verified after mending [0-9]+ bytes" flaky
mended=$(report_lines "$e2e_work/flaky.out" | grep -oE "verified after mending [0-9]+ bytes" | grep -oE "[0-9]+")
[ "$mended" -ge 100 ] && [ "$mended" -le 5000 ] ||
    fail "unsteady reads: $mended bytes mended, expected a few hundred: $(cat "$e2e_work/flaky.out")"
expect_in_report "unsteady reads: every data line" "data lines flipped: all eight data lines" flaky
expect_in_report "unsteady reads: flips at random" "no address line stands out" flaky
unmount_reader
echo "flaky contacts: exact ROM, $mended bytes mended, every data line named, no address line"

# Data line D3 stuck low: every read agrees, the checksum cannot fit.
serve lorom-1m lorom --stuck-bit 3
run_direct stuck
expect_status 1 "a stuck data line" stuck
expect_in_report "a stuck data line" "the reads agree" stuck
expect_in_report "a stuck data line named" "D3 \\(pin 22\\) reads 0 in every byte: clean the contacts" stuck
# The title read through it is garbled: the files take the ROM's CRC32 for a name.
stuck_crc=$(dat_crc32 "$e2e_work/stuck/"*.sfc)
[ -f "$e2e_work/stuck/$stuck_crc.sfc" ] && [ -f "$e2e_work/stuck/$stuck_crc.srm" ] ||
    fail "a stuck data line: the files are not named by the ROM's CRC32 $stuck_crc: $(ls "$e2e_work/stuck")"
expect_in_report "a stuck data line's title" "^Title .*\\(not trusted: a data line is stuck\\)$" stuck
unmount_reader
echo "stuck data line: status 1, the reads agree, D3 named, the files named by the CRC32"

# A cartridge that cannot be read: a blank one (no header: all zeros), refused with nothing
# written. (A chip that must be told what to show is told: reader_chip_registers.sh.)
head -c 65536 /dev/zero >"$e2e_work/blank.sfc"
for refused in "blank 3 no plausible cartridge header"; do
    read -r what expected said <<<"$refused"
    serve_game "$e2e_work/$what.log" "$e2e_work/$what.sfc" lorom "$game_dir/demo-lorom-1m.srm"
    run_direct "$what"
    expect_status "$expected" "a cartridge that cannot be read whole ($what)" "$what"
    grep -qF "$said" "$e2e_work/$what.err" || fail "$what: no '$said' in: $(cat "$e2e_work/$what.err")"
    [ -z "$(ls -A "$e2e_work/$what")" ] || fail "$what: files written: $(ls -A "$e2e_work/$what")"
    unmount_reader
done
echo "a blank cartridge: status 3, nothing written"

# Contacts so bad that every other byte comes back different: the run stops early, says so and
# writes nothing; its JSON object stays one short line.
serve lorom-1m lorom --flaky 0.5,1
run_direct noise --json
expect_status 3 "reads that are noise" noise
expect_in_report "reads that are noise" "the reads are noise: .*is the cartridge seated\\?" noise
[ "$(stat -c %s "$e2e_work/noise.out")" -le 1000 ] || fail "reads that are noise: a JSON object of $(stat -c %s "$e2e_work/noise.out") bytes"
[ -z "$(ls -A "$e2e_work/noise")" ] || fail "reads that are noise: files written: $(ls -A "$e2e_work/noise")"
unmount_reader
echo "reads that are noise: status 3, nothing written"

# The reader lost during the read of the 6 MiB game, slowed so the read takes seconds: once a
# MiB of the ROM has been served, the reader is killed.
serve exhirom-6m exhirom --rate 2
run_direct lost &
client=$!
for waited in $(seq 400); do
    [ "$(served_bytes "$e2e_work/exhirom-6m.log")" -ge 1048576 ] && break
    kill -0 "$client" 2>/dev/null || break
    sleep 0.05
done
kill -KILL "$e2e_reader_pid"
wait "$client"
rom_status=$?
expect_status 5 "a reader lost during the read" lost
[ -z "$(ls -A "$e2e_work/lost")" ] || fail "files left by a read whose reader was lost: $(ls -A "$e2e_work/lost")"
unmount_reader
echo "reader lost mid-read: status 5, nothing written"

echo "PASS: sfc-rom direct ($mode): exact ROM and RAM from every demo game within the budget; unsteady bytes mended; a stuck line reported; a lost reader writes nothing"
