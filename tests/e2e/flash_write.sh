#!/usr/bin/env bash
# sfc-flash writing games onto the flash cartridges sfc-reader serves through FUSE, judged by the
# Linux sfc-rom reading the cartridge back from the reader (status 0 and the exact ROM).
#   games: each demo game NAME:MAP onto an erased part of the size its board needs, by the Linux
#     sfc-flash given the mount with --drive;
#   faults: a cartridge of mask ROM (status 3, no erase sent), a game larger than the part (status
#     3, nothing erased), a part busier than the reader's pace (verified or status 1, never 0 with
#     a difference), SIGTERM mid-write (status 7) and --resume to a verified cartridge, SIGKILL
#     mid-erase, mid-program and in unlock bypass then --resume to a verified cartridge, and the
#     reader killed mid-program (status 5 naming the sector left erased);
#     Ctrl+C 5 s into an erase and into a write's erase (status 7 within the sector under way,
#     then --resume to a verified cartridge);
#   wine: sfc-flash.exe under Wine finding the reader as drive E: and writing a test game, and
#     Ctrl+C into its erase, then --resume.
#
# usage: flash_write.sh games SFC_FLASH SFC_READER SFC_ROM GAME_DIR NAME:MAP[:chip]...
#        flash_write.sh faults SFC_FLASH SFC_READER SFC_ROM MAKE_TEST_GAME
#        flash_write.sh wine SFC_FLASH_EXE SFC_READER SFC_ROM MAKE_TEST_GAME PREFIX_CACHE_DIR
set -u -o pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

what=${1:-}
sfc_flash=${2:-}
reader=${3:-}
sfc_rom=${4:-}
case $what in
games) [ $# -ge 6 ] || fail "usage: $0 games SFC_FLASH SFC_READER SFC_ROM GAME_DIR NAME:MAP[:chip]..." ;;
faults) [ $# -eq 5 ] || fail "usage: $0 faults SFC_FLASH SFC_READER SFC_ROM MAKE_TEST_GAME" ;;
wine) [ $# -eq 6 ] || fail "usage: $0 wine SFC_FLASH_EXE SFC_READER SFC_ROM MAKE_TEST_GAME PREFIX_CACHE_DIR" ;;
*) fail "unknown mode '$what' (games, faults or wine)" ;;
esac
# run_on_reader runs sfc-flash the Windows way under Wine, the Linux way otherwise.
mode=linux
[ "$what" = wine ] && mode=wine

require_fuse
if [ "$what" = wine ]; then
    require_wine
    [ -f "$sfc_flash" ] || fail "$sfc_flash does not exist: build the Windows programs first (cmake --preset windows && cmake --build --preset windows)"
fi
make_work_dir
[ "$what" = wine ] && make_wine_prefix "$6"
# Never the user's own DAT files.
export XDG_DATA_HOME=$e2e_work/data

# serve_flash SIZE MAP [LOG [OPTIONS...]]: sfc-reader serving an erased flash cartridge of SIZE on
# a MAP board, its traffic into LOG (none when empty); E: under Wine.
serve_flash() {
    local size=$1 map=$2 log=${3:-}
    shift 3 2>/dev/null || shift $#
    mount_reader "$reader" "" "$log" --flash-cart "$size" --map "$map" "$@"
    [ "$mode" = wine ] && map_reader_drive
    return 0
}

# flash DIR ARGS...: sfc-flash on the served reader in $e2e_work/DIR; the status in flash_status.
flash() {
    run_on_reader "$sfc_flash" "$@"
    flash_status=$?
}

expect_flash_status() {
    [ "$flash_status" -eq "$1" ] ||
        fail "$2: exit status $flash_status, expected $1: $(tr '\r' '\n' <"$e2e_work/$3.out" | tail -4) $(cat "$e2e_work/$3.err")"
}

expect_line() {
    tr '\r' '\n' <"$e2e_work/$3.out" | grep -qF -- "$2" || fail "$1: no line with '$2': $(tr '\r' '\n' <"$e2e_work/$3.out" | tail -4)"
}

# expect_told WHAT WORDS DIR: a problem told on standard error in sfc-flash's voice, one line
# "sfc-flash: ..." holding WORDS, and not on standard output.
expect_told() {
    grep -F -- "$2" "$e2e_work/$3.err" | grep -q '^sfc-flash: ' ||
        fail "$1: no line 'sfc-flash: ...$2' on standard error: $(cat "$e2e_work/$3.err")"
    ! grep -qF -- "$2" "$e2e_work/$3.out" || fail "$1: '$2' on standard output"
}

# read_back DIR GAME [prefix]: the Linux sfc-rom reads the cartridge from the mount into
# $e2e_work/DIR and must give status 0 and GAME byte for byte; with prefix, a game smaller than the
# part, GAME's bytes first (the erased rest of the part reads as more ROM).
read_back() {
    local dir=$e2e_work/$1 game=$2 prefix=${3:-}
    mkdir -p "$dir"
    (cd "$dir" && timeout -k 5 200 "$sfc_rom" --no-dat --drive "$e2e_mount" </dev/null >"$dir.out" 2>"$dir.err")
    local status=$?
    [ "$status" -eq 0 ] || fail "$1: sfc-rom read the cartridge back with status $status: $(tail -5 "$dir.out") $(cat "$dir.err")"
    local file
    file=$(ls "$dir"/*.sfc 2>/dev/null | head -1)
    local compared=()
    [ -z "$prefix" ] || compared=(-n "$(stat -c %s "$game")")
    cmp -s "${compared[@]}" "$game" "$file" || fail "$1: the cartridge reads back other than the game: $(ls -A "$dir") $(cmp "$game" "$file" 2>&1)"
}

# part_size BYTES: the flash part a game of BYTES needs, the next power of two from 512 KiB.
part_size() {
    local size=$((512 * 1024))
    while [ "$size" -lt "$1" ]; do size=$((size * 2)); done
    echo "$size"
}

# erases LOG: the erases the part began, from the reader's log.
erases() { grep -c '^flash erase-' "$1"; }

# interrupt_erase NAME LOG AFTER SECONDS ARGS...: sfc-flash ARGS in $e2e_work/NAME in the
# background, sent SIGINT (a terminal's Ctrl+C; Wine makes it the console's) SECONDS after LOG
# shows AFTER sector erases begun. timeout stands between, as a terminal's job control would, so
# that the signal is not one the shell's background job starts ignoring; without -k, which would
# kill a run still going some seconds after the signal it passes on: how soon the run stops is
# judged by the erases it began, not by the clock. The status is left in flash_status, the erases
# begun when the signal went in erases_at_signal.
interrupt_erase() {
    local name=$1 log=$2 after=$3 seconds=$4
    shift 4
    mkdir -p "$e2e_work/$name"
    if [ "$mode" = wine ]; then
        (cd "$e2e_work/$name" && exec timeout 200 wine "$sfc_flash" "$@" \
            </dev/null >"$e2e_work/$name.out" 2>"$e2e_work/$name.err") &
    else
        (cd "$e2e_work/$name" && exec timeout 200 "$sfc_flash" "$@" --drive "$e2e_mount" \
            </dev/null >"$e2e_work/$name.out" 2>"$e2e_work/$name.err") &
    fi
    local client=$! waited
    for waited in $(seq 300); do
        [ "$(grep -c '^flash erase-sector' "$log")" -ge "$after" ] && break
        sleep 0.1
    done
    [ "$(grep -c '^flash erase-sector' "$log")" -ge "$after" ] || fail "$name: the erase never began"
    sleep "$seconds"
    erases_at_signal=$(grep -c '^flash erase-sector' "$log")
    kill -INT "$client"
    wait "$client"
    flash_status=$?
}

# expect_stopped_erase NAME LOG SECTORS FINISH: the run ended as interrupted within the sector
# under way when the signal came (at most one more begun), programmed nothing, and said how many
# of SECTORS it erased and FINISH.
expect_stopped_erase() {
    local name=$1 log=$2 sectors=$3 finish=$4
    expect_flash_status 7 "$name" "$name"
    local erased
    erased=$(grep -c '^flash erase-sector' "$log")
    [ "$erased" -le $((erases_at_signal + 1)) ] ||
        fail "$name: $erased sector erases begun, $erases_at_signal when the signal went in"
    [ "$erased" -lt "$sectors" ] || fail "$name: every sector was erased before it stopped"
    grep -q '^flash program' "$log" && fail "$name: bytes were programmed after the interrupt"
    expect_line "$name" "Stopped as asked: $erased of $sectors sectors erased; $finish" "$name"
}

case $what in
games)
    game_dir=$5
    shift 5
    for game in "$@"; do
        # NAME:MAP, or NAME:MAP:chip for the chip erase.
        IFS=: read -r name map erase <<<"$game"
        erase_option=()
        [ "$erase" = chip ] && erase_option=(--chip-erase)
        file=$game_dir/demo-$name.sfc
        [ -f "$file" ] || skip "the demo games were not built (ca65/ld65, package cc65)"
        # A part twice the game's size where the board reaches one (4 MiB, ExHiROM 8 MiB), as on
        # the repro cartridges people buy: the game must still read back at its own size.
        reach=$((4 * 1024 * 1024))
        [ "$map" != exhirom ] || reach=$((8 * 1024 * 1024))
        part=$(part_size $(($(stat -c %s "$file") * 2)))
        [ "$part" -le "$reach" ] || part=$reach
        serve_flash "$part" "$map" "" --save "$game_dir/demo-$name.srm"
        # Gigabytes of byte writes for the larger games: longer than run_on_reader allows.
        mkdir -p "$e2e_work/$name"
        (cd "$e2e_work/$name" && timeout -k 5 500 "$sfc_flash" write "$file" "${erase_option[@]}" --drive "$e2e_mount" \
            </dev/null >"$e2e_work/$name.out" 2>"$e2e_work/$name.err")
        flash_status=$?
        expect_flash_status 0 "$name: sfc-flash write" "$name"
        expect_line "$name" "the cartridge reads back the same" "$name"
        # The erase's lines, without its raw status (a console's only): the sectors' count up.
        if [ "$erase" = chip ]; then
            expect_line "$name" "Erasing the whole chip" "$name"
        else
            expect_line "$name" "Erased " "$name"
        fi
        grep -q "Time:\|4C08" "$e2e_work/$name.out" && fail "$name: the erase's raw status went into a pipe"
        read_back "$name-back" "$file"
        unmount_reader
    done
    echo "PASS: sfc-flash wrote $* onto flash cartridges, each read back exact by sfc-rom"
    ;;
faults)
    make_game=$5
    "$make_game" lorom 262144 "$e2e_work/small.sfc" --title "FLASH SMALL" --map-byte 0x20 --seed 3 ||
        fail "cannot make the small game"
    "$make_game" lorom 65536 "$e2e_work/tiny.sfc" --title "FLASH TINY" --map-byte 0x20 --seed 6 ||
        fail "cannot make the tiny game"
    "$make_game" lorom 1048576 "$e2e_work/large.sfc" --title "FLASH LARGE" --map-byte 0x20 --seed 4 ||
        fail "cannot make the large game"

    # A cartridge of mask ROM: no flash answers, and no erase sequence reaches it.
    mount_reader "$reader" "" "$e2e_work/rom.log" --game "$e2e_work/small.sfc" --map lorom
    flash rom write ../small.sfc
    expect_flash_status 3 "a mask ROM cartridge" rom
    expect_told "a mask ROM cartridge" "no flash chip answers: this cartridge cannot be written" rom
    # Byte 2 of a command sector is its opcode, byte 7 a byte write's value: 0x80 sets up an erase.
    awk '$1 == "write" && substr($5, 5, 2) == "03" && substr($5, 15, 2) == "80" { found = 1 }
         END { exit !found }' "$e2e_work/rom.log" && fail "an erase set-up was sent to a mask ROM cartridge"
    unmount_reader

    # A game larger than the part: refused before any erase.
    serve_flash 512K lorom "$e2e_work/large.log"
    flash large write ../large.sfc
    expect_flash_status 3 "a game larger than the part" large
    [ "$(erases "$e2e_work/large.log")" -eq 0 ] || fail "the part was erased for a game larger than it"
    unmount_reader

    # A part slower than the reader's pace: verified, or status 1 naming what differs.
    for busy in 150 400; do
        serve_flash 512K lorom "" --flash-busy-us "$busy"
        flash "busy$busy" write ../tiny.sfc
        case $flash_status in
        0) read_back "busy$busy-back" "$e2e_work/tiny.sfc" prefix ;;
        1) expect_told "a part busy $busy us" "does not read back as the game after 3 rounds" "busy$busy" ;;
        *) expect_flash_status 0 "a part busy $busy us" "busy$busy" ;;
        esac
        unmount_reader
    done

    # SIGTERM while the game is being programmed: the batch under way is sent and what was
    # written read back, then status 7; --resume reads first and writes the rest. Sent as soon
    # as the first byte is programmed: the rest of the game takes a second or so.
    serve_flash 512K lorom "$e2e_work/term.log"
    mkdir -p "$e2e_work/term"
    (cd "$e2e_work/term" && exec "$sfc_flash" write ../small.sfc --drive "$e2e_mount" \
        </dev/null >"$e2e_work/term.out" 2>"$e2e_work/term.err") &
    client=$!
    wait_for_line "$e2e_work/term.log" "^flash program" 30 || fail "the write never began programming"
    kill -TERM "$client"
    wait "$client"
    flash_status=$?
    expect_flash_status 7 "a write sent SIGTERM" term
    expect_line "a write sent SIGTERM" "Stopped as asked: the first" term
    flash resume write ../small.sfc --resume
    expect_flash_status 0 "a resumed write" resume
    tr '\r' '\n' <"$e2e_work/resume.out" | grep -q "^Erasing" && fail "the resumed write erased again"
    read_back resume-back "$e2e_work/small.sfc" prefix
    unmount_reader
    # Ctrl+C 5 s into an erase of the 32 sectors of a 2 MiB part: the sector under way is
    # finished, and no other begun.
    serve_flash 2M lorom "$e2e_work/erase-int.log"
    interrupt_erase erase-int "$e2e_work/erase-int.log" 1 5 erase --map lorom
    expect_stopped_erase erase-int "$e2e_work/erase-int.log" 32 "sfc-flash erase erases the part again"
    unmount_reader

    # Ctrl+C into a write's erase, once the second of its four sectors is begun: status 7,
    # nothing programmed, and --resume then writes the game.
    serve_flash 512K lorom "$e2e_work/write-int.log"
    interrupt_erase write-int "$e2e_work/write-int.log" 2 0 write ../small.sfc
    expect_stopped_erase write-int "$e2e_work/write-int.log" 4 "sfc-flash write ../small.sfc --resume finishes the write"
    flash write-int-resume write ../small.sfc --resume
    expect_flash_status 0 "a write resumed after Ctrl+C in its erase" write-int-resume
    read_back write-int-back "$e2e_work/small.sfc" prefix
    unmount_reader

    # SIGKILL, which cannot be held, at points of a write: while the sector erases, while it is
    # programmed, and on a part in unlock bypass while it is programmed. The next run finds the
    # part however it was left (erasing, in bypass) and --resume ends verified.
    for point in erase:512K:"^flash erase-sector" program:512K:"^flash program" bypass:2M:"^flash program"; do
        IFS=: read -r name size pattern <<<"$point"
        serve_flash "$size" lorom "$e2e_work/kill-$name.log"
        mkdir -p "$e2e_work/kill-$name"
        (cd "$e2e_work/kill-$name" && exec "$sfc_flash" write ../tiny.sfc --drive "$e2e_mount" \
            </dev/null >"$e2e_work/kill-$name.out" 2>"$e2e_work/kill-$name.err") &
        client=$!
        wait_for_line "$e2e_work/kill-$name.log" "$pattern" 30 || fail "SIGKILL $name: the write never got there"
        kill -KILL "$client"
        wait "$client"
        flash "kill-$name-resume" write ../tiny.sfc --resume
        expect_flash_status 0 "a write resumed after SIGKILL $name" "kill-$name-resume"
        read_back "kill-$name-back" "$e2e_work/tiny.sfc" prefix
        unmount_reader
    done

    # The reader lost while the game is programmed: status 5 at once, naming the sector left
    # erased and --resume.
    serve_flash 512K lorom "$e2e_work/lost.log"
    mkdir -p "$e2e_work/lost"
    (cd "$e2e_work/lost" && exec timeout -k 5 60 "$sfc_flash" write ../tiny.sfc --drive "$e2e_mount" \
        </dev/null >"$e2e_work/lost.out" 2>"$e2e_work/lost.err") &
    client=$!
    wait_for_line "$e2e_work/lost.log" "^flash program" 30 || fail "the write never began programming"
    kill -KILL "$e2e_reader_pid"
    wait "$client"
    flash_status=$?
    expect_flash_status 5 "a write whose reader was lost" lost
    expect_told "a write whose reader was lost" "1 sector was erased" lost
    expect_told "a write whose reader was lost" "sfc-flash write ../tiny.sfc --resume finishes the write" lost
    unmount_reader
    echo "PASS: sfc-flash refuses mask ROM and a game too large without erasing, ends a busy part verified or says so, stops an erase within the sector under way when interrupted, resumes a write interrupted or killed, and calls a lost reader lost"
    ;;
wine)
    make_game=$5
    "$make_game" hirom 262144 "$e2e_work/small.sfc" --title "FLASH WINE" --map-byte 0x21 --seed 5 ||
        fail "cannot make the game"
    # Ctrl+C into the erase, once the second of the game's four sectors is begun: status 7,
    # nothing programmed, and --resume writes the game.
    serve_flash 2M hirom "$e2e_work/wine-int.log"
    interrupt_erase wine-int "$e2e_work/wine-int.log" 2 0 write ../small.sfc
    expect_stopped_erase wine-int "$e2e_work/wine-int.log" 4 "sfc-flash write ../small.sfc --resume finishes the write"
    flash wine-resume write ../small.sfc --resume
    expect_flash_status 0 "sfc-flash.exe write --resume after Ctrl+C" wine-resume
    read_back wine-resume-back "$e2e_work/small.sfc" prefix
    unmount_reader

    serve_flash 2M hirom ""
    flash wine write ../small.sfc
    expect_flash_status 0 "sfc-flash.exe write" wine
    grep -qF $'the cartridge reads back the same\r\n' "$e2e_work/wine.out" ||
        fail "sfc-flash.exe: no success line ending in CR LF: $(od -c "$e2e_work/wine.out" | tail -3)"
    read_back wine-back "$e2e_work/small.sfc" prefix
    unmount_reader
    echo "PASS: sfc-flash.exe under Wine stopped an erase at Ctrl+C and resumed, and found the reader and wrote a game read back exact"
    ;;
esac
