#!/usr/bin/env bash
# sfc-rom's command line on dumps of test games that tavo-demo lays onto the bus through its
# boards: the files written (or not), the report, the exit statuses, and input that is no dump.
# "json" checks the --json objects with Python's parser and is skipped where Python is missing;
# "dat" the known-good dumps' databases (DAT files) the ROM is looked up in.
#
# usage: rom_cli.sh cli|json|dat SFC_ROM MAKE_TEST_GAME TAVO_DEMO
set -u -o pipefail

mode=${1:-}
sfc_rom=${2:-}
make_game=${3:-}
tavo_demo=${4:-}
[ $# -eq 4 ] || { echo "usage: $0 cli|json|dat SFC_ROM MAKE_TEST_GAME TAVO_DEMO" >&2; exit 1; }
if [ "$mode" = json ] && ! command -v python3 >/dev/null; then
    echo "SKIP: python3 is not installed, so the JSON cannot be parsed"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sfc-rom-cli.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
# Never the user's own data folder, nor the DAT files in it.
export XDG_DATA_HOME=$work/data HOME=$work/home
source "$(dirname "${BASH_SOURCE[0]}")/../support/dat_files.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/report_lines.sh"

failed() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# game NAME BOARD SIZE [make_test_game options]: $work/NAME.sfc (and .srm with --save) and the
# dump of the whole bus as that board shows it, $work/NAME.dump.
game() {
    local name=$1 board=$2 size=$3
    shift 3
    local save=()
    [[ " $* " == *" --save "* ]] && save=(--save "$work/$name.srm")
    local options=()
    while [ $# -gt 0 ]; do
        if [ "$1" = --save ]; then
            options+=(--save "$2" "$work/$name.srm")
            shift 2
        else
            options+=("$1")
            shift
        fi
    done
    "$make_game" "$board" "$size" "$work/$name.sfc" "${options[@]}" || exit 1
    "$tavo_demo" --game "$work/$name.sfc" --map "$board" "${save[@]}" --cartridge "$work/$name.dump" \
        >/dev/null || exit 1
}

# run NAME ARGS...: runs sfc-rom in the directory $work/NAME (made empty first if new), leaving
# standard output in $out, standard error in $err and the exit status in $status.
run() {
    local dir=$work/$1
    shift
    mkdir -p "$dir"
    out=$dir.out
    err=$dir.err
    (cd "$dir" && "$sfc_rom" "$@" >"$out" 2>"$err")
    status=$?
}

expect_status() {
    [ "$status" -eq "$1" ] || failed "$2: exit status $status, expected $1 ($(head -c 300 "$err"))"
}

expect_line() {
    grep -qxF -- "$2" <(report_lines "$1") || failed "no line '$2' in $1: $(head -c 600 "$1")"
}

expect_text() {
    grep -qF -- "$2" <(report_lines "$1") || failed "no '$2' in $1: $(head -c 600 "$1")"
}

expect_files() {
    local dir=$1
    shift
    local listed
    listed=$(cd "$dir" && ls -A | tr '\n' '|')
    local wanted
    wanted=$(printf '%s\n' "$@" | sed '/^$/d' | LC_ALL=C sort | tr '\n' '|')
    [ "$(cd "$dir" && ls -A | LC_ALL=C sort | tr '\n' '|')" = "$wanted" ] ||
        failed "$dir holds '$listed', expected '$wanted'"
}

same_bytes() {
    cmp -s "$1" "$2" || failed "$2 differs from $1"
}

# peek FILE ADDRESS: the byte there, in decimal. poke FILE ADDRESS VALUE: writes it in place.
peek() {
    od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '
}

poke() {
    printf "\\$(printf %03o "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# cancel FILE ADDRESS: flips D0 of two bytes from ADDRESS on, one up and one down, so that the
# sum of the bytes, the cartridge's checksum, still fits.
cancel() {
    local file=$1 at=$2 value want
    for want in 0 1; do
        while value=$(peek "$file" "$at") && [ $((value & 1)) -ne "$want" ]; do
            at=$((at + 1))
        done
        poke "$file" "$at" $((value ^ 1))
        at=$((at + 1))
    done
}

cli_tests() {
    # A 6 MiB ExHiROM game with 8 KiB of battery RAM: default names, exact bytes, the report.
    game six exhirom 6291456 --save 8192 --title "EXHIROM SIX" --map-byte 0x35
    run six ../six.dump
    expect_status 0 "ExHiROM game"
    expect_files "$work/six" "EXHIROM SIX.sfc" "EXHIROM SIX.srm"
    same_bytes "$work/six.sfc" "$work/six/EXHIROM SIX.sfc"
    same_bytes "$work/six.srm" "$work/six/EXHIROM SIX.srm"
    expect_line "$out" "Title      EXHIROM SIX"
    expect_line "$out" "Map        ExHiROM, fast ROM"
    expect_line "$out" "ROM size   header 8 MiB, real 6 MiB (6291456 bytes)"
    expect_line "$out" "Save RAM   8 KiB, battery-backed"
    expect_line "$out" "Region     North America (0x01)"
    expect_line "$out" "Version    1.0"
    expect_text "$out" ": verified"
    expect_line "$out" "CRC32      $(dat_crc32 "$work/six.sfc")"
    expect_line "$out" "SHA-1      $(sha1sum <"$work/six.sfc" | cut -d' ' -f1)"
    expect_line "$out" "SHA-256    $(sha256sum <"$work/six.sfc" | cut -d' ' -f1)"
    expect_line "$out" "Written    EXHIROM SIX.sfc, EXHIROM SIX.srm"

    # A report that cannot be written (a full disk, a pipe whose reader has gone, SIGPIPE at its
    # default as a shell leaves it) turns the done status into 6, said on standard error, with
    # the files whole in place; --json alike.
    local how json
    for how in full closed; do
        for json in "" --json; do
            mkdir -p "$work/unreported"
            rm -f "$work/unreported/"*
            if [ "$how" = full ]; then
                (cd "$work/unreported" && "$sfc_rom" $json ../six.dump >/dev/full 2>../unreported.err)
            else
                (cd "$work/unreported" && python3 -c 'import os, subprocess, sys
r, w = os.pipe()
os.close(r)
sys.exit(subprocess.call(sys.argv[1:], stdout=w))' "$sfc_rom" $json ../six.dump 2>../unreported.err)
            fi
            status=$?
            err=$work/unreported.err
            expect_status 6 "a report into a $how output ${json:-as text}"
            expect_text "$err" "sfc-rom: cannot write the report to standard output: "
            same_bytes "$work/six.sfc" "$work/unreported/EXHIROM SIX.sfc"
            same_bytes "$work/six.srm" "$work/unreported/EXHIROM SIX.srm"
        done
    done

    # Files in the way: nothing is written, not even the file that was free; --force replaces.
    run six ../six.dump
    expect_status 2 "second run into the same files"
    expect_text "$err" "EXHIROM SIX.sfc exists; --force replaces it"
    rm "$work/six/EXHIROM SIX.sfc"
    run six ../six.dump
    expect_status 2 "the save file in the way"
    expect_files "$work/six" "EXHIROM SIX.srm"
    echo stale >"$work/six/EXHIROM SIX.srm"
    run six --force ../six.dump
    expect_status 0 "--force"
    same_bytes "$work/six.srm" "$work/six/EXHIROM SIX.srm"
    # A link in the way counts as a file, dangling or not.
    ln -s "$work/nowhere" "$work/six/LINKED.sfc"
    run six -o LINKED.sfc ../six.dump
    expect_status 2 "a dangling link in the way"
    [ ! -e "$work/nowhere" ] || failed "sfc-rom wrote through a dangling link"

    # The save file's name is the ROM file's with .srm: one that differs only in case would be the
    # same file on Windows or a case-folding disk, so the run is refused before writing.
    local same
    for same in GAME.SRM game.Srm "GAME.SRM "; do
        run same -o "$same" ../six.dump
        expect_status 2 "-o '$same' for a game with a save"
        expect_text "$err" "would be the ROM file"
        expect_files "$work/same"
    done

    # A link to a dump is read as the dump.
    ln -s six.dump "$work/link.dump"
    run linked ../link.dump
    expect_status 0 "a link to a dump"
    same_bytes "$work/six.sfc" "$work/linked/EXHIROM SIX.sfc"

    # The .srm cannot be put in place (a directory holds its name): the .sfc goes too, so a run
    # leaves both or neither, and no temporary file stays behind.
    mkdir -p "$work/half/EXHIROM SIX.srm/inside"
    run half --force ../six.dump
    expect_status 6 "a directory where --force puts the save file"
    expect_text "$err" "sfc-rom: cannot write EXHIROM SIX.srm: Is a directory; write it elsewhere"
    expect_files "$work/half" "EXHIROM SIX.srm"

    # A run's set replaces the older files all or none: a picture that cannot be put in place (a
    # directory holds its name) leaves the older ROM and save files as they were, the message
    # names the picture, and no temporary or set-aside file stays.
    mkdir -p "$work/kept/pic.svg"
    echo "older rom" >"$work/kept/g.sfc"
    echo "older save" >"$work/kept/g.srm"
    run kept --force -o g.sfc --picture pic.svg ../six.dump
    expect_status 6 "a directory where --force puts the picture"
    expect_text "$err" "sfc-rom: cannot write pic.svg: Is a directory"
    expect_files "$work/kept" g.sfc g.srm pic.svg
    [ "$(cat "$work/kept/g.sfc")" = "older rom" ] || failed "the older ROM file did not survive the failed set"
    [ "$(cat "$work/kept/g.srm")" = "older save" ] || failed "the older save file did not survive the failed set"
    # The same set into a free picture name replaces all three, and leaves nothing aside.
    rmdir "$work/kept/pic.svg"
    run kept --force -o g.sfc --picture pic.svg ../six.dump
    expect_status 0 "--force over an older set"
    expect_files "$work/kept" g.sfc g.srm pic.svg
    same_bytes "$work/six.sfc" "$work/kept/g.sfc"
    same_bytes "$work/six.srm" "$work/kept/g.srm"

    # Only files are replaced: a FIFO (and, as root, a device node made here, never the system's
    # own /dev/null) at an output path is refused, --force or not, and stays what it was.
    mkdir -p "$work/node"
    mkfifo "$work/node/fifo.srm"
    local nodes=(fifo)
    if [ "$(id -u)" -eq 0 ] && mknod "$work/node/device.srm" c 1 3 2>/dev/null; then
        nodes+=(device)
    else
        echo "note: not root (or no mknod here): the device-node case is left to the FIFO" >&2
    fi
    local node force
    for node in "${nodes[@]}"; do
        for force in "" --force; do
            run node $force -o "$node.sfc" ../six.dump
            expect_status 2 "a $node at the save file's path ${force:-without --force}"
            expect_text "$err" "$node.srm: not a file but a device, FIFO or socket, which is never replaced"
        done
    done
    [ -p "$work/node/fifo.srm" ] || failed "the FIFO at the save file's path was replaced"
    [ "${#nodes[@]}" -eq 1 ] || [ -c "$work/node/device.srm" ] || failed "the device node was replaced"
    expect_files "$work/node" fifo.srm ${nodes[1]:+device.srm}

    # Names that differ only in the case of a letter beyond ASCII would be one file on Windows or
    # a case-folding disk: é and É, and a Cyrillic pair.
    local pair
    for pair in "é.sfc É.sfc" "Фото.sfc фОТО.SFC"; do
        run accented --force -o "${pair% *}" --picture "${pair#* }" ../six.dump
        expect_status 2 "-o ${pair% *} --picture ${pair#* }"
        expect_text "$err" "would be the ROM file"
        expect_files "$work/accented"
    done

    # An input is never an output, --force or not: a dump named as the ROM file its title makes,
    # as -o, as the picture, as the save file, through a link, a hard link or another case, and a
    # DAT file named as an output are refused naming both, and every file stays as it was.
    mkdir -p "$work/own"
    local input
    for input in d.bin "EXHIROM SIX.sfc" g.srm; do
        cp "$work/six.dump" "$work/own/$input"
    done
    ln -s d.bin "$work/own/link.sfc"
    ln "$work/own/d.bin" "$work/own/hard.sfc"
    echo "not read" >"$work/own/list.dat"
    local clash
    while IFS='|' read -r clash args; do
        # shellcheck disable=SC2086
        run own $args
        expect_status 2 "sfc-rom $args"
        expect_text "$err" "$clash"
        expect_files "$work/own" d.bin "EXHIROM SIX.sfc" g.srm link.sfc hard.sfc list.dat
    done <<'EOF'
the ROM file d.bin would be the dump d.bin|-o d.bin d.bin
the ROM file d.bin would be the dump d.bin|--force -o d.bin d.bin
the picture d.bin would be the dump d.bin|--force -o g.sfc --picture d.bin d.bin
the save file g.srm would be the dump g.srm|--force -o g.sfc g.srm
the ROM file link.sfc would be the dump d.bin|--force -o link.sfc d.bin
the ROM file hard.sfc would be the dump d.bin|--force -o hard.sfc d.bin
the ROM file D.BIN would be the dump d.bin|--force -o D.BIN d.bin
the ROM file list.dat would be the DAT file list.dat|--force -o list.dat --dat list.dat d.bin
d.bin and hard.sfc are one file: give each dump once|d.bin hard.sfc
EOF
    # Standard output into a dump (>> leaves it whole for the run to read): refused before anything
    # is printed there, the JSON object too.
    (cd "$work/own" && "$sfc_rom" --json d.bin >>d.bin 2>../own.err)
    status=$?
    err=$work/own.err
    expect_status 2 "sfc-rom --json d.bin >>d.bin"
    expect_text "$err" "sfc-rom: standard output goes into the dump d.bin, which the report would be written into"
    same_bytes "$work/six.dump" "$work/own/d.bin"
    # The title's own name, which the run only knows once the dump is read (a name with a space
    # cannot go through the table's words).
    run own --no-dat --force "EXHIROM SIX.sfc"
    expect_status 2 "a dump named as the ROM file its title makes, with --force"
    expect_text "$err" "the ROM file EXHIROM SIX.sfc would be the dump EXHIROM SIX.sfc"
    for input in d.bin "EXHIROM SIX.sfc" g.srm; do
        same_bytes "$work/six.dump" "$work/own/$input"
    done
    [ "$(cat "$work/own/list.dat")" = "not read" ] || failed "the DAT file named as the ROM file was replaced"

    # A path the system will not look at is not "exists": its own reason, with --force or not.
    local long
    long=$(printf '%05000d' 0).sfc
    run long -o "$long" ../six.dump
    expect_status 6 "an -o longer than the system takes"
    expect_text "$err" "File name too long"
    run long --force -o "$long" ../six.dump
    expect_status 6 "--force with an -o longer than the system takes"
    expect_text "$err" "File name too long"
    expect_files "$work/long"
    if [ "$(id -u)" -ne 0 ]; then
        mkdir -p "$work/shut/closed"
        chmod 000 "$work/shut/closed"
        run shut -o closed/game.sfc ../six.dump
        expect_status 6 "an -o in a directory that cannot be looked into"
        expect_text "$err" "Permission denied"
        chmod 755 "$work/shut/closed"
    fi

    # A 1.5 MiB LoROM game without battery RAM, to a named file: no save file.
    game lo lorom 1572864 --title "LOROM ONE AND A HALF"
    mkdir -p "$work/lo/sub"
    run lo -o sub/game.bin ../lo.dump
    expect_status 0 "LoROM game with -o"
    expect_files "$work/lo/sub" game.bin
    same_bytes "$work/lo.sfc" "$work/lo/sub/game.bin"
    expect_line "$out" "Save RAM   none"
    expect_line "$out" "ROM size   header 2 MiB, real 1.5 MiB (1572864 bytes)"

    # The header states a battery RAM the board lacks: sfc-save would refuse such a window, so no
    # save file is written, the report says why, and the ROM is still written and verified. HiROM
    # shows the open bus there, LoROM its ROM again (A15 undecoded).
    for board in hirom lorom; do
        "$make_game" $board 1048576 "$work/noram-$board.sfc" --save 8192 "$work/noram-$board.srm" \
            --title "NO RAM" || exit 1
        "$tavo_demo" --game "$work/noram-$board.sfc" --map $board --cartridge "$work/noram-$board.dump" \
            >/dev/null || exit 1
        run noram-$board ../noram-$board.dump
        expect_status 0 "$board game whose header states a battery RAM the board lacks"
        expect_files "$work/noram-$board" "NO RAM.sfc"
        same_bytes "$work/noram-$board.sfc" "$work/noram-$board/NO RAM.sfc"
        expect_line "$out" "Written    NO RAM.sfc"
    done
    expect_line "$work/noram-hirom.out" "Save RAM   8 KiB, battery-backed; no save file written: no battery RAM answers at 30:6000 (each byte there reads as the high byte of its own address: the open bus)"
    expect_line "$work/noram-lorom.out" "Save RAM   8 KiB, battery-backed; no save file written: no battery RAM answers at 70:0000 (it shows the ROM again, the bytes the ROM shows at 70:8000)"

    # Boards that put the battery RAM elsewhere than the textbook map, with an open bus that
    # reads 0xFF or 0x00: the MAD-1's RAM at 10-1F/30-3F and RAM over the whole of 70-7D
    # (read at 70:0000, shown again at 70:8000). The save file exact, never a window of one value,
    # whatever the ROM's verdict.
    for board in hirom-mad1 lorom-00-1f; do
        "$make_game" $board 1048576 "$work/$board.sfc" --save 8192 "$work/$board.srm" --title "BOARD $board" ||
            exit 1
        for open_bus in ff 00; do
            "$tavo_demo" --game "$work/$board.sfc" --board $board --save "$work/$board.srm" --open-bus $open_bus \
                --cartridge "$work/$board-$open_bus.dump" >/dev/null || exit 1
            run $board-$open_bus ../$board-$open_bus.dump
            expect_line "$out" "Save RAM   8 KiB, battery-backed"
            same_bytes "$work/$board.srm" "$work/$board-$open_bus/BOARD $board.srm"
        done
    done

    # A battery RAM of one value throughout reads as an open bus of 0xFF does: the save file is
    # written, said so, and not vouched for.
    "$make_game" hirom 1048576 "$work/cleared.sfc" --save 8192 "$work/cleared-noise.srm" --title "CLEARED" || exit 1
    head -c 8192 /dev/zero | tr '\0' '\377' >"$work/cleared.srm"
    "$tavo_demo" --game "$work/cleared.sfc" --board hirom --save "$work/cleared.srm" \
        --cartridge "$work/cleared.dump" >/dev/null || exit 1
    run cleared ../cleared.dump
    expect_status 1 "battery RAM of one value throughout"
    expect_line "$out" "Save RAM   8 KiB, battery-backed; the battery RAM at 30:6000 reads 0xFF throughout: a cleared RAM, or none answering there (an open bus of 0xFF or 0x00 reads so too), so the save is not one to rely on"
    same_bytes "$work/cleared.srm" "$work/cleared/CLEARED.srm"

    # One changed byte: a mismatch, said plainly, and the files written all the same.
    game changed hirom 3145728 --save 2048 --title "CHANGED" --flip 0x2F0000
    run changed ../changed.dump
    expect_status 1 "changed byte"
    expect_text "$out" ": MISMATCH"
    expect_text "$out" "The files were written all the same"
    expect_files "$work/changed" CHANGED.sfc CHANGED.srm
    same_bytes "$work/changed.sfc" "$work/changed/CHANGED.sfc"

    # Overrides are taken as given: the verdict then judges them.
    game three hirom 3145728 --title "THREE"
    run three --size 2M -o two.sfc ../three.dump
    expect_status 1 "--size 2M on a 3 MiB game"
    expect_line "$out" "ROM size   header 4 MiB, real 2 MiB (2097152 bytes, from --size)"
    [ "$(stat -c %s "$work/three/two.sfc")" -eq 2097152 ] || failed "--size 2M did not write 2 MiB"
    run three --map LoROM -o lo.sfc ../three.dump
    expect_status 1 "--map LoROM on a HiROM game"
    expect_line "$out" "Map        LoROM"
    run three --map=hirom --size=3M -o hi.sfc ../three.dump
    expect_status 0 "--map=hirom --size=3M"
    same_bytes "$work/three.sfc" "$work/three/hi.sfc"

    # Titles that are no good file names.
    game con lorom 262144 --title "CON"
    run con ../con.dump
    expect_status 0 "title CON"
    expect_files "$work/con" CON_.sfc
    game slashes lorom 262144 --title "A/B:C*D."
    run slashes ../slashes.dump
    expect_status 0 "title with separators"
    expect_files "$work/slashes" "A_B_C_D.sfc"
    game dash lorom 262144 --title "-RF"
    run dash ../dash.dump
    expect_status 0 "title with a leading dash"
    expect_files "$work/dash" RF.sfc

    # A banked ROM: status 4 and nothing written.
    game sa1 lorom 1048576 --title "BANKED" --map-byte 0x3A --type 0xF5
    run sa1 ../sa1.dump
    expect_status 4 "SPC7110 cartridge"
    expect_text "$err" "SPC7110"
    expect_text "$err" "nothing was written"
    expect_files "$work/sa1"

    # Input that is not a full dump: status 3, a message, nothing written.
    head -c 1000000 "$work/six.dump" >"$work/truncated.dump"
    { cat "$work/six.dump"; printf x; } >"$work/oversized.dump"
    head -c 16777216 /dev/zero >"$work/zeros.dump"
    head -c 16777216 /dev/zero | tr '\0' '\377' >"$work/ones.dump"
    "$make_game" --noise 16777216 "$work/random.dump" || exit 1
    : >"$work/empty.dump"
    mkdir "$work/directory.dump"
    local bad
    for bad in truncated oversized zeros ones random empty; do
        run "bad-$bad" "../$bad.dump"
        expect_status 3 "$bad input"
        expect_text "$err" "not a full dump"
        expect_text "$err" "nothing was written"
        expect_files "$work/bad-$bad"
    done
    expect_text "$work/bad-truncated.err" "1000000 bytes, where a full dump holds"
    expect_text "$work/bad-oversized.err" "16777217 bytes"
    expect_text "$work/bad-zeros.err" "no plausible cartridge header"
    # A name mistyped, or a folder without game files, is a mistake on the command line: status 2,
    # in its words (a folder is taken as one of game files to check).
    run bad-missing ../missing.dump
    expect_status 2 "a missing dump"
    expect_text "$err" "sfc-rom: ../missing.dump: no such file; check the name (nothing was written)"
    run bad-directory ../directory.dump
    expect_status 2 "a directory as the dump"
    expect_text "$err" "sfc-rom: ../directory.dump holds no game files (.sfc or .smc)"

    # A dump made through a stuck data line: the line is named beside the refusal.
    mkdir "$work/stuck" && (cd "$work/stuck" && "$tavo_demo" --game "$work/six.sfc" --map exhirom \
        --stuck-bit 5 >/dev/null) || exit 1
    run stuck-dump ../stuck/FULL_DUMP.SFC
    expect_status 3 "a dump through a stuck data line"
    expect_text "$err" "D5 (pin 51) reads 0 in every byte: clean the contacts"
    expect_files "$work/stuck-dump"

    dumps_tests

    # Usage errors.
    local usage
    while IFS='|' read -r expected args; do
        # shellcheck disable=SC2086
        run usage $args
        expect_status 2 "sfc-rom $args"
        expect_text "$err" "$expected"
    done <<'EOF'
--verify and --drive are for a read from the reader|--verify ../six.dump
../six.dump and ./../six.dump are one file: give each dump once|../six.dump ./../six.dump
at most 7 DUMPs: '../six.dump' is one too many|../1 ../2 ../3 ../4 ../5 ../6 ../7 ../six.dump
unknown map 'snes'|--map snes ../six.dump
--size 9M: a size of 1 byte to 8 MiB|--size 9M ../six.dump
--size 3X: a size|--size 3X ../six.dump
--size 1.3M: a size|--size 1.3M ../six.dump
unknown option --bogus|--bogus ../six.dump
-o needs a value|../six.dump -o
--json takes no value|--json=yes ../six.dump
EOF
    expect_files "$work/usage"
    run usage --help
    expect_status 0 "--help"
    expect_text "$out" "usage: sfc-rom [options] DUMP"
    run usage --version
    expect_status 0 "--version"
    grep -qxE 'sfc-rom [0-9]+\.[0-9]+\.[0-9]+' "$out" || failed "--version printed $(cat "$out")"
}

# Two or more dumps of one cartridge, compared and voted byte by byte.
dumps_tests() {
    # A 1 MiB HiROM game with 2 KiB of battery RAM: ROM offset X at bus C0:0000 + X, the RAM at
    # 20:6000.
    game pair hirom 1048576 --save 2048 --title "PAIR"
    cp "$work/pair.dump" "$work/same.dump"

    # Two dumps that agree: two reads of every byte, and the checksum fits.
    run agree ../pair.dump ../same.dump
    expect_status 0 "two dumps that agree"
    expect_text "$out" ": verified"
    expect_line "$out" "Dumps      2 dumps compared byte by byte: they agree in every byte"
    expect_files "$work/agree" PAIR.sfc PAIR.srm
    same_bytes "$work/pair.sfc" "$work/agree/PAIR.sfc"
    same_bytes "$work/pair.srm" "$work/agree/PAIR.srm"

    # A second dump whose flips cancel in the checksum: with two dumps no byte they differ in has
    # a value, so the run is never verified, whichever dump comes first; the files are written as
    # status 1 writes them, the first dump's bytes where they differ.
    cp "$work/pair.dump" "$work/cancelled.dump"
    cancel "$work/cancelled.dump" $((0xC20000))
    run cancelled ../cancelled.dump
    expect_status 0 "the dump whose flips cancel, alone"
    cmp -s "$work/pair.sfc" "$work/cancelled/PAIR.sfc" && failed "the flips changed nothing"
    local first second
    for first in pair cancelled; do
        second=$([ $first = pair ] && echo cancelled || echo pair)
        run "differ-$first" "../$first.dump" "../$second.dump"
        expect_status 1 "two dumps that differ, $first.dump first"
        expect_text "$out" ": fits, but the dumps differ in 2 bytes that no value settles"
        expect_line "$out" "Dumps      2 dumps compared byte by byte"
        expect_text "$out" "Unsteady   2 bytes differ between the dumps in C2:00"
        expect_text "$out" "Unsettled  2 bytes no value settles in the 2 dumps: C2:00"
        expect_text "$out" "dump again: a third dump settles them."
        expect_files "$work/differ-$first" PAIR.sfc PAIR.srm
        same_bytes "$work/pair.srm" "$work/differ-$first/PAIR.srm"
    done
    same_bytes "$work/pair.sfc" "$work/differ-pair/PAIR.sfc"
    cmp -s "$work/pair.sfc" "$work/differ-cancelled/PAIR.sfc" &&
        failed "the files do not hold the first dump's bytes where the dumps differ"

    # A third dump, wrong elsewhere (a ROM byte, a battery RAM byte): every byte has a value two
    # of the three hold, in any order, and those are the game's.
    cp "$work/pair.dump" "$work/third.dump"
    poke "$work/third.dump" $((0xC80000)) $(($(peek "$work/third.dump" $((0xC80000))) ^ 0x20))
    poke "$work/third.dump" $((0x206001)) $(($(peek "$work/third.dump" $((0x206001))) ^ 0x01))
    local order name dumps
    for order in "pair cancelled third" "cancelled third pair" "third cancelled pair same"; do
        name=voted-${order// /-}
        dumps=()
        for first in $order; do dumps+=("../$first.dump"); done
        run "$name" "${dumps[@]}"
        expect_status 0 "dumps $order"
        expect_text "$out" ": verified after voting 4 bytes the dumps differ in"
        expect_text "$out" "Unsteady   4 bytes differ between the dumps in 20:6001, C2:00"
        expect_text "$out" "data lines flipped: D0 (pin 19), D5 (pin 51)"
        grep -q "^Unsettled" "$out" && failed "dumps $order: bytes left unsettled"
        same_bytes "$work/pair.sfc" "$work/$name/PAIR.sfc"
        same_bytes "$work/pair.srm" "$work/$name/PAIR.srm"
    done

    # Four dumps split two against two leave those bytes open again.
    cp "$work/cancelled.dump" "$work/cancelled-again.dump"
    run split ../pair.dump ../same.dump ../cancelled.dump ../cancelled-again.dump
    expect_status 1 "four dumps split two against two"
    expect_text "$out" "Unsettled  2 bytes no value settles in the 4 dumps"
    expect_text "$out" "dump again, and give that dump with these to settle them."

    # A header that two dumps show differently cannot be judged: the refusal says the dumps
    # differ, and what settles them.
    cp "$work/pair.dump" "$work/reset.dump"
    poke "$work/reset.dump" $((0xFFFD)) 0
    run reset ../reset.dump ../pair.dump
    expect_status 3 "two dumps whose reset vectors differ, the broken one first"
    expect_text "$err" "the dumps: not a full dump: no plausible cartridge header"
    expect_text "$err" "the dumps differ in 1 bytes that no value settles, which may be why: dump again"
    expect_files "$work/reset"

    # A dump named twice, as another path or through a link, is refused; so is a dump among
    # them that is no full dump, by its name, and dumps that differ everywhere: nothing written.
    ln -s pair.dump "$work/linked-pair.dump"
    head -c 1000 "$work/pair.dump" >"$work/short.dump"
    "$make_game" --noise 16777216 "$work/noise.dump" || exit 1
    local expected text args
    while IFS='|' read -r expected text args; do
        # shellcheck disable=SC2086
        run refused $args
        expect_status "$expected" "sfc-rom $args"
        expect_text "$err" "$text"
        expect_files "$work/refused"
    done <<'EOF'
2|../pair.dump and ../linked-pair.dump are one file|../pair.dump ../linked-pair.dump
2|are one file|../pair.dump ../same.dump ./../pair.dump
3|../short.dump: not a full dump: 1000 bytes|../pair.dump ../short.dump
2|../missing.dump: no such file; check the name|../pair.dump ../missing.dump
3|the dumps: they differ in more than one byte in 64|../pair.dump ../noise.dump
EOF
}

json_tests() {
    game quoted hirom 1048576 --save 2048 --title 'SAY "HI" \ NOW' --map-byte 0x31
    run quoted --json ../quoted.dump
    expect_status 0 "--json"
    expect_files "$work/quoted" 'SAY _HI_ _ NOW.sfc' 'SAY _HI_ _ NOW.srm'
    python3 - "$out" "$(sha256sum <"$work/quoted.sfc" | cut -d' ' -f1)" <<'EOF' || failed "the JSON report"
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
assert text.count("\n") == 1, "one line, one object"
report = json.loads(text)
expected = {
    "status": 0, "title": 'SAY "HI" \\ NOW', "map": "HiROM", "fast_rom": True, "map_byte": 0x31,
    "rom_size_header": 1048576, "rom_size": 1048576, "save_ram_size": 2048,
    "region": "North America", "region_code": 1, "version": "1.0", "checksum_verified": True,
    "sha256": sys.argv[2], "rom_file": 'SAY _HI_ _ NOW.sfc', "save_file": 'SAY _HI_ _ NOW.srm',
}
for key, value in expected.items():
    assert report[key] == value, f"{key}: {report[key]!r}, expected {value!r}"
assert report["checksum_stated"] == report["checksum_computed"]
assert (report["checksum_stated"] + report["checksum_complement"]) == 0xFFFF
EOF

    # A Sufami Turbo adapter with a 512 KiB mini-cartridge in slot B, from a dump: the mini-cartridge
    # whole beside the game, slot A said to be empty. One dump is no proof of a cartridge that
    # carries no checksum (status 1); two dumps that agree are, and so is a known-good dump.
    "$make_game" sufami 262144 "$work/adapter.sfc" --title "ADAPTER" &&
        "$make_game" --mini-cartridge 524288 "$work/mini.st" &&
        "$tavo_demo" --game "$work/adapter.sfc" --map sufami --slot-b "$work/mini.st" \
            --cartridge "$work/adapter.dump" >/dev/null || exit 1
    cp "$work/adapter.dump" "$work/adapter-again.dump"
    dat_logiqx "$work/mini.dat" "Mini Game (Japan)" "$work/mini.st" "$(sha1sum <"$work/mini.st" | cut -d' ' -f1)"
    local dumps
    for dumps in "one 1 ../adapter.dump" "two 0 ../adapter.dump ../adapter-again.dump" \
        "dat 0 --dat ../mini.dat ../adapter.dump"; do
        read -r case expected args <<<"$dumps"
        # shellcheck disable=SC2086
        run "adapter-$case" --json $args
        expect_status "$expected" "a Sufami Turbo adapter's mini-cartridge from $case"
        expect_files "$work/adapter-$case" "ADAPTER.sfc" "ADAPTER-slot-b.st"
        same_bytes "$work/adapter.sfc" "$work/adapter-$case/ADAPTER.sfc"
        same_bytes "$work/mini.st" "$work/adapter-$case/ADAPTER-slot-b.st"
        python3 - "$out" "$case" "$(sha256sum <"$work/mini.st" | cut -d' ' -f1)" <<'EOF2' || failed "the slots in the JSON report ($case)"
import json, sys
report = json.loads(open(sys.argv[1], encoding="utf-8").read())
case, sha256 = sys.argv[2], sys.argv[3]
a, b = report["slots"]
assert a["slot"] == "slot A" and a["size"] == 0 and "file" not in a, a
assert b["slot"] == "slot B" and b["kind"] == "mini-cartridge" and b["size"] == 524288, b
assert b["file"] == "ADAPTER-slot-b.st" and b["sha256"] == sha256, b
assert b["size_reason"] == "its header states 512 KiB", b
assert b["verified"] == (case != "one"), b
assert b["evidence"].endswith("; a mini-cartridge carries no checksum"), b
assert b["evidence"].startswith({"one": "one dump alone", "two": "2 dumps agree in every byte",
                                 "dat": "a known-good dump (Mini Game (Japan))"}[case]), b
assert b["database"] == ("known_good" if case == "dat" else None), b
EOF2
    done

    # Two dumps that differ: the record of the reads says where, and that they were dumps.
    game pair hirom 1048576 --save 2048 --title "PAIR"
    cp "$work/pair.dump" "$work/cancelled.dump"
    cancel "$work/cancelled.dump" $((0xC20000))
    run pairs --json ../pair.dump ../cancelled.dump
    expect_status 1 "--json on two dumps that differ"
    python3 - "$out" <<'EOF' || failed "the JSON report on two dumps"
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
assert text.count("\n") == 1, "one line, one object"
report = json.loads(text)
read = report["read"]
assert report["status"] == 1 and report["checksum_verified"], report
assert read["dumps"] == 2 and read["unsteady_bytes"] == 2 and read["bytes_served"] == 0, read
assert len(read["unsettled"]) == 2 and all(a.startswith("C2:00") for a in read["unsettled"]), read
assert read["flipped_data_lines"] == [{"line": "D0", "pin": 19}], read
assert "the dumps differ in 2 bytes" in read["verdict"], read
EOF

    game sa1 lorom 1048576 --title "BANKED" --map-byte 0x3A --type 0xF5
    run sa1 --json ../sa1.dump
    expect_status 4 "--json on a banked ROM"
    python3 - "$out" <<'EOF' || failed "the JSON refusal"
import json, sys
report = json.loads(open(sys.argv[1], encoding="utf-8").read())
assert report["status"] == 4 and report["chip"] == "SPC7110" and report["title"] == "BANKED", report
assert "SPC7110" in report["error"], report
EOF

    # Every outcome is one JSON object with its status, also a usage error read before --json,
    # a name clash, and a failed write; names that are not UTF-8 come out as U+FFFD.
    game six exhirom 6291456 --save 8192 --title "EXHIROM SIX" --map-byte 0x35
    mkdir -p "$work/unwritable/EXHIROM SIX.srm/inside"
    head -c 1000 /dev/zero >"$work/json-short.dump"
    local case_name expected args
    while IFS='|' read -r case_name expected args; do
        # shellcheck disable=SC2086
        run "$case_name" $args
        expect_status "$expected" "--json: $args"
        python3 - "$out" "$expected" <<'EOF' || failed "the JSON object for $args"
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
assert text.count("\n") == 1, "one line, one object: " + repr(text)
report = json.loads(text)
assert report["status"] == int(sys.argv[2]) and report["error"], report
EOF
    done <<'EOF'
usage|2|--bogus --json ../six.dump
usage|2|--json ../six.dump ../six.dump
clash|2|--json -o GAME.SRM ../six.dump
unwritable|6|--json --force ../six.dump
missing|2|--json ../missing.dump
notadump|3|--json ../json-short.dump
EOF
    # Overlong, surrogate, above U+10FFFF, truncated: each ill-formed run one U+FFFD.
    run odd --json -o $'\xe0\x80\x80\xed\xa0\x80\xf4\x90\x80\x80\xc2.sfc' ../six.dump
    expect_status 0 "--json with a name that is not UTF-8"
    python3 - "$out" <<'EOF' || failed "the JSON object for a name that is not UTF-8"
import json, sys
report = json.loads(open(sys.argv[1], encoding="utf-8", errors="strict").read())
assert report["rom_file"] == "\ufffd" * 11 + ".sfc", repr(report["rom_file"])
EOF
}

dat_tests() {
    game lo lorom 1048576 --save 8192 --title "DAT GAME"
    game badsum lorom 524288 --title "BAD SUM" --flip 4660
    local sha1 wrong
    sha1=$(sha1sum <"$work/lo.sfc" | cut -d' ' -f1)
    wrong=$(printf '%s' "$sha1" | tr 0123456789abcdef 123456789abcdef0)
    dat_logiqx "$work/xml.dat" "Pok&#xE9;mon &amp; Friends &apos;98 (&#x65E5;本) (Rev 1)" "$work/lo.sfc" "$sha1"
    dat_clrmamepro "$work/text.dat" "Café Game (Japan) (Rev 1)" "$work/lo.sfc" "$sha1"
    dat_logiqx "$work/wrong.dat" "Wrong Game (USA)" "$work/lo.sfc" "$wrong"
    dat_clrmamepro "$work/wrongtext.dat" "Wrong Game (USA)" "$work/lo.sfc" "$wrong"
    dat_logiqx "$work/other.dat" "Other (USA)" "$work/badsum.sfc" "$(sha1sum <"$work/badsum.sfc" | cut -d' ' -f1)"
    # NAME|DAT|STATUS|FILES WRITTEN|A LINE OF THE REPORT: the same dump of a game against each DAT.
    local name dat want files line
    while IFS='|' read -r name dat want files line; do
        run "$name" --dat "../$dat" ../lo.dump
        expect_status "$want" "$name"
        expect_files "$work/$name" "$files.sfc" "$files.srm"
        same_bytes "$work/lo.sfc" "$work/$name/$files.sfc"
        expect_line "$out" "$line"
        expect_line "$out" "           read ../$dat (2 entries)"
    done <<'EOF'
xml|xml.dat|0|Pok_mon & Friends '98 (__) (Rev 1)|Evidence   verified: the known-good dump Pokémon & Friends '98 (日本) (Rev 1), and the checksum fits
text|text.dat|0|Caf_ Game (Japan) (Rev 1)|Database   Café Game (Japan) (Rev 1), in Test Text 20261215
wrong|wrong.dat|0|DAT GAME|Database   not in the database (2 entries from wrong.dat): Wrong Game (USA) in Test & Co 20261215 has this size and CRC32, but another SHA-1
wrongtext|wrongtext.dat|0|DAT GAME|Evidence   checksum fits; a single read, not compared
absent|other.dat|0|DAT GAME|Database   not in the database (2 entries from other.dat)
EOF
    expect_line "$work/xml.out" "Database   Pokémon & Friends '98 (日本) (Rev 1), in Test & Co 20261215"
    expect_text "$work/wrongtext.out" "but another SHA-1"

    # A genuine game whose own checksum is wrong: proof all the same, and said; without the DAT
    # the checksum's word stands.
    run badsum --dat ../other.dat ../badsum.dump
    expect_status 0 "a known-good dump with a wrong checksum"
    expect_files "$work/badsum" "Other (USA).sfc"
    expect_line "$out" "Evidence   verified: the known-good dump Other (USA); its own checksum does not fit, as some games ship"
    run badsum-alone --no-dat ../badsum.dump
    expect_status 1 "a wrong checksum and no DAT"

    # The data folder's DAT files are read unless --no-dat; --dat reads only those given.
    mkdir -p "$XDG_DATA_HOME/tavo"
    cp "$work/text.dat" "$XDG_DATA_HOME/tavo/snes.DAT"
    cp "$work/wrong.dat" "$XDG_DATA_HOME/tavo/not-a-dat.txt"
    # One that is no DAT beside it: one line on standard error, and the run goes on without it.
    printf '<datafile>\n<game name="A"/>\n\000<game name="B"/>\n</datafile>\n' >"$XDG_DATA_HOME/tavo/a-broken.dat"
    run folder ../lo.dump
    expect_status 0 "a DAT in the data folder"
    expect_files "$work/folder" "Caf_ Game (Japan) (Rev 1).sfc" "Caf_ Game (Japan) (Rev 1).srm"
    expect_line "$out" "           read $XDG_DATA_HOME/tavo/snes.DAT (2 entries)"
    expect_line "$err" "sfc-rom: $XDG_DATA_HOME/tavo/a-broken.dat: line 3: a NUL byte, which no text holds (not read; the run goes on without it)"
    [ "$(wc -l <"$err")" -eq 1 ] || failed "a broken DAT in the data folder: not one line: $(cat "$err")"
    run no-dat --no-dat ../lo.dump
    expect_files "$work/no-dat" "DAT GAME.sfc" "DAT GAME.srm"
    grep -q '^Database' "$out" && failed "--no-dat still read the data folder"
    run given --dat ../other.dat ../lo.dump
    expect_line "$out" "Database   not in the database (2 entries from other.dat)"
    run both --no-dat --dat ../other.dat ../lo.dump
    expect_status 2 "--no-dat with --dat"
    rm -r "$XDG_DATA_HOME/tavo"

    # A list of re-releases in the data folder that gives a CRC32 alone (with CR LF line ends): it
    # names the game but proves nothing, so the checksum's word stands and the files keep the title.
    mkdir -p "$XDG_DATA_HOME/tavo"
    printf 'clrmamepro (\r\n\tname "Re-releases"\r\n)\r\n\r\ngame (\r\n\tname "%s"\r\n\trom ( name "X.smc" crc %s )\r\n)\r\n' \
        "Bad Sum (Re-release)" "$(dat_crc32 "$work/badsum.sfc")" >"$XDG_DATA_HOME/tavo/re-releases.dat"
    run crc-only ../badsum.dump
    expect_status 1 "a DAT of CRC32s alone and a wrong checksum"
    expect_files "$work/crc-only" "BAD SUM.sfc"
    expect_line "$out" "Database   CRC32 matches Bad Sum (Re-release) in Re-releases; the DAT lists no size or SHA-1: not proof on its own"
    [ -s "$err" ] && failed "a DAT of CRC32s alone: $(cat "$err")"
    grep -q '^Evidence' "$out" && failed "a DAT of CRC32s alone was taken for evidence"
    rm -r "$XDG_DATA_HOME/tavo"

    # No DAT file in the data folder: the report says where they go.
    run none-found ../lo.dump
    expect_status 0 "no DAT file in the data folder"
    expect_line "$out" "Database   none read; DAT files (*.dat) go in $XDG_DATA_HOME/tavo"
    run none-found-json --json ../lo.dump
    expect_text "$out" "\"database\":null,\"dat_folders\":[\"$XDG_DATA_HOME/tavo\"],"

    # Several dumps of one cartridge are looked up too, once voted.
    cp "$work/lo.dump" "$work/lo2.dump"
    run voted --dat ../xml.dat ../lo.dump ../lo2.dump
    expect_status 0 "two dumps of a known-good game"
    expect_files "$work/voted" "Pok_mon & Friends '98 (__) (Rev 1).sfc" "Pok_mon & Friends '98 (__) (Rev 1).srm"

    # A size in doubt: a 2 MiB LoROM game whose last 512 KiB is 0xFF padding and whose third
    # 512 KiB sums to nothing, on a board decoding only 00-3F and 80-BF, so that the checksum fits
    # the 2 MiB and the 1.5 MiB (its third 512 KiB shown twice) alike: status 1 naming both,
    # unless a DAT knows one of them.
    if command -v python3 >/dev/null; then
        "$make_game" lorom 2097152 "$work/doubt.sfc" --title "DOUBT" || exit 1
        python3 - "$work/doubt.sfc" "$work/doubt-short.sfc" <<'EOF' || exit 1
import sys
rom = bytearray(open(sys.argv[1], "rb").read())
mib = 1 << 20
rom[3 * mib // 2:] = b"\xff" * (mib // 2)
excess, at = sum(rom[mib:3 * mib // 2]) % 0x10000, mib
while excess:
    taken = min(rom[at], excess)
    rom[at] -= taken
    excess -= taken
    at += 1
rom[0x7FDC:0x7FE0] = b"\xff\xff\x00\x00"
total = sum(rom) & 0xFFFF
rom[0x7FDC:0x7FE0] = bytes([~total & 0xFF, ~total >> 8 & 0xFF, total & 0xFF, total >> 8])
open(sys.argv[1], "wb").write(rom)
open(sys.argv[2], "wb").write(rom[:3 * mib // 2])
EOF
        "$tavo_demo" --game "$work/doubt.sfc" --map lorom-00-3f --cartridge "$work/doubt.dump" >/dev/null || exit 1
        run doubt --no-dat ../doubt.dump
        expect_status 1 "a size the checksum fits twice"
        expect_files "$work/doubt" DOUBT.sfc
        same_bytes "$work/doubt.sfc" "$work/doubt/DOUBT.sfc"
        expect_text "$out" "Size doubt the checksum fits 2097152 bytes and 1572864 bytes alike"
        local size
        for size in doubt doubt-short; do
            dat_logiqx "$work/$size.dat" "Doubt (Japan)" "$work/$size.sfc" "$(sha1sum <"$work/$size.sfc" | cut -d' ' -f1)"
            run "known-$size" --dat "../$size.dat" ../doubt.dump
            expect_status 0 "a size in doubt that a DAT settles ($size)"
            expect_files "$work/known-$size" "Doubt (Japan).sfc"
            same_bytes "$work/$size.sfc" "$work/known-$size/Doubt (Japan).sfc"
        done
    fi

    # DAT files that cannot be read: one line naming the file and why, status 2, nothing written.
    printf '<?xml version="1.0"?>\n<datafile>\n<game name="A">\n<rom name="a" size="1" crc="00000000">\n</datafile>\n' \
        >"$work/broken.dat"
    printf 'PK\003\004 an archive' >"$work/zipped.dat"
    : >"$work/empty.dat"
    mkdir -p "$work/folder.dat"
    while IFS='|' read -r dat words; do
        run "bad-$dat" --dat ../other.dat --dat "../$dat" ../lo.dump
        expect_status 2 "$dat"
        expect_files "$work/bad-$dat"
        expect_text "$err" "../$dat: $words"
        [ "$(wc -l <"$err")" -eq 1 ] || failed "$dat: more than one line: $(cat "$err")"
    done <<'EOF'
broken.dat|line 5
zipped.dat|a zip archive: unpack the .dat inside it first
empty.dat|an empty file, not a DAT
folder.dat|a directory, not a DAT file
missing.dat|no such file
EOF
    if command -v python3 >/dev/null; then
        run json --json --dat ../xml.dat ../lo.dump
        python3 - "$out" <<'EOF' || failed "the JSON object of a known-good dump"
import json, sys
report = json.loads(open(sys.argv[1], encoding="utf-8").read())
database = report["database"]
name = "Pok\u00e9mon & Friends '98 (\u65e5\u672c) (Rev 1)"
assert report["status"] == 0 and database["answer"] == "known_good", report
assert database["known_good"] == name and report["evidence"].startswith("verified: the known-good dump " + name)
assert database["files"] == [{"path": "../xml.dat", "name": "Test & Co", "version": "20261215", "entries": 2}]
EOF
        run json-bad --json --dat ../broken.dat ../lo.dump
        python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); assert r["status"] == 2 and "broken.dat" in r["error"], r' \
            "$out" || failed "the JSON object of a broken DAT"
    fi
}

case $mode in
cli) cli_tests ;;
json) json_tests ;;
dat) dat_tests ;;
*) echo "unknown mode '$mode'" >&2; exit 1 ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "PASS: sfc-rom $mode"
