#!/usr/bin/env bash
# sfc-rom reading straight from sfc-reader a 6 MiB S-DD1 game and an SPC7110 game, stopped while
# the chip shows what it does not at power-on (timed from the reader's log, the reader slowed so
# that the window lasts a second or two): SIGTERM ends the run with status 7, nothing written and
# every register written back; a reader killed there ends it with status 5, nothing written, and
# the words that the chip was left showing a part and the cartridge must be unplugged. SIGTERM
# does not reach a Windows program under Wine, so this runs the Linux program.
#
# usage: chip_interrupts.sh SFC_READER MAKE_TEST_GAME SFC_ROM
set -u -o pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/chip_registers.sh"

[ $# -eq 3 ] || fail "usage: $0 SFC_READER MAKE_TEST_GAME SFC_ROM"
reader=$1
make_game=$2
sfc_rom=$3
require_fuse
command -v python3 >/dev/null || skip "python3 is not installed (it reads the registers from the log)"
make_work_dir
w=$e2e_work

MiB=$((1024 * 1024))
# BOARD MIB TRIGGER: the log line that opens a long window, a megabyte paged in with the second
# read of the upper ones under way (S-DD1: $4804 showing the seventh megabyte, the ROM's
# mirror, between reads of the fifth; SPC7110: the data ROM's third megabyte, among the rest).
for game in "sdd1 6 ^register write 0x4804 1 06$" "spc7110 3 ^register write 0x4831 1 03$"; do
    read -r board mib trigger <<<"$game"
    "$make_game" "$board" $((mib * MiB)) "$w/$board.sfc" --save 8192 "$w/$board.srm" >/dev/null ||
        fail "make_test_game $board"
    for stop in term kill; do
        what="$board $mib MiB, $stop"
        log=$w/$board-$stop.log run=$w/$board-$stop
        mkdir -p "$run"
        mount_reader "$reader" "" "$log" --game "$w/$board.sfc" --board "$board" --save "$w/$board.srm" --rate 1
        (cd "$run" && exec "$sfc_rom" --drive "$e2e_mount" --no-dat -o game.sfc >"$run.out" 2>"$run.err") &
        client=$!
        wait_for_line "$log" "$trigger" 30 || fail "$what: the log never shows '$trigger'"
        if [ "$stop" = term ]; then
            kill -TERM "$client"
        else
            kill -KILL "$e2e_reader_pid"
        fi
        wait "$client"
        status=$?
        unmount_reader 2>/dev/null
        [ -z "$(ls -A "$run")" ] || fail "$what: files written: $(ls -A "$run")"
        # shellcheck disable=SC2046
        left=$(registers_left "$log" $(power_on_registers "$board"))
        if [ "$stop" = term ]; then
            [ "$status" -eq 7 ] || fail "$what: status $status, expected 7: $(cat "$run.err")"
            grep -qF "interrupted: the cartridge's chip is back as at power-on" "$run.err" ||
                fail "$what: no word of the chip put back: $(cat "$run.err")"
            [ -z "$left" ] || fail "$what: the reader's log leaves registers changed: $left"
        else
            [ "$status" -eq 5 ] || fail "$what: status $status, expected 5: $(cat "$run.err")"
            [ -n "$left" ] || fail "$what: the reader was killed after the chip was put back"
            grep -qE "the cartridge's chip was left showing .+: unplug the cartridge" "$run.err" ||
                fail "$what: no word of the chip left showing: $(cat "$run.err")"
        fi
        echo "PASS: $what: status $status, nothing written${left:+, the chip left showing $left and said so}"
    done
done
