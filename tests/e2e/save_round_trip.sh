#!/usr/bin/env bash
# Backs up and restores the battery RAM of a test game on each board (LoROM, HiROM, ExHiROM, and
# SA-1, whose BW-RAM takes writes only while its chip enables them), the SPC7110's clock beside its
# save and a Sufami Turbo adapter's two slots that sfc-reader serves through FUSE: the Linux
# sfc-save given the mount with --drive ("linux"), or the real sfc-save.exe under Wine finding the
# reader as drive E: ("wine"). Each round trip must
# give back the exact RAM; a restore sent SIGTERM (Linux) must finish and end as interrupted; a
# reader that dies during a restore must end it in failure, with the file holding the RAM's
# earlier contents intact.
#
# usage: save_round_trip.sh linux|wine SFC_SAVE SFC_READER MAKE_TEST_GAME [PREFIX_CACHE_DIR]
set -u -o pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/chip_registers.sh"

mode=${1:-}
sfc_save=${2:-}
reader=${3:-}
make_game=${4:-}
prefix_cache=${5:-}
case $mode in
linux) [ $# -eq 4 ] || fail "usage: $0 linux SFC_SAVE SFC_READER MAKE_TEST_GAME" ;;
wine) [ $# -eq 5 ] || fail "usage: $0 wine SFC_SAVE_EXE SFC_READER MAKE_TEST_GAME PREFIX_CACHE_DIR" ;;
*) fail "unknown mode '$mode' (linux or wine)" ;;
esac

require_fuse
if [ "$mode" = wine ]; then
    require_wine
    [ -f "$sfc_save" ] || fail "$sfc_save does not exist: build the Windows programs first (cmake --preset windows && cmake --build --preset windows)"
fi

make_work_dir
[ "$mode" = wine ] && make_wine_prefix "$prefix_cache"

# Lines end in CR LF on Windows.
newline=$'\n'
[ "$mode" = wine ] && newline=$'\r\n'

# serve GAME MAP SAVE [OPTIONS...]: sfc-reader with the game on its board, E: under Wine.
serve() {
    serve_game "$e2e_work/traffic.log" "$@"
}

# run_save DIR ARGS...: sfc-save in $e2e_work/DIR, its output through a pipe into
# $e2e_work/DIR.out; the exit status in save_status.
run_save() {
    run_on_reader "$sfc_save" "$@"
    save_status=$?
    return "$save_status"
}

expect_status() {
    [ "$save_status" -eq "$1" ] ||
        fail "$2: exit status $save_status, expected $1: $(tr '\r' '\n' <"$e2e_work/$3.out" | tail -3) $(cat "$e2e_work/$3.err")"
}

expect_same() {
    cmp -s "$2" "$3" || fail "$1: $(cmp "$2" "$3" 2>&1)"
}

seed=1
for game in "lorom 1048576 2048 0x20" "hirom 3145728 32768 0x31" "exhirom 5242880 8192 0x35" "sa1 2097152 8192 0x23"; do
    read -r map size ram_size map_byte <<<"$game"
    title="SAVE ${map^^}"
    dir=$map
    "$make_game" "$map" "$size" "$e2e_work/$map.sfc" --save "$ram_size" "$e2e_work/$map.srm" \
        --title "$title" --map-byte "$map_byte" --seed $((seed++)) || fail "cannot make the $map game"
    "$make_game" --noise "$ram_size" "$e2e_work/$map.new.srm" || fail "cannot make a new save"
    cmp -s "$e2e_work/$map.srm" "$e2e_work/$map.new.srm" && fail "the new save equals the old"
    serve "$e2e_work/$map.sfc" "$map" "$e2e_work/$map.srm"

    run_save "$dir" backup
    expect_status 0 "$map backup" "$dir"
    # A backup is one of many: named with the date and time.
    backups=("$e2e_work/$dir/$title ("[0-9]*").srm")
    [ -f "${backups[0]}" ] || fail "$map backup: no '$title (YYYY-MM-DD HHMM).srm': $(ls "$e2e_work/$dir")"
    expect_same "$map: the backup against the battery RAM" "$e2e_work/$map.srm" "${backups[0]}"

    run_save "$dir" restore "../$map.new.srm"
    expect_status 0 "$map restore" "$dir"
    grep -qF "Restored ../$map.new.srm: the battery RAM reads back the same$newline" "$e2e_work/$dir.out" ||
        fail "$map restore: no success line: $(od -c "$e2e_work/$dir.out" | tail -5)"
    grep -qF "Writing the battery RAM" "$e2e_work/$dir.out" && fail "$map restore: a progress line drawn into a pipe"
    expect_same "$map: the RAM's earlier contents" "$e2e_work/$map.srm" "$e2e_work/$dir/$title.before-restore.srm"

    run_save "$dir" backup -o after.srm
    expect_status 0 "$map backup after the restore" "$dir"
    expect_same "$map: the RAM after the restore" "$e2e_work/$map.new.srm" "$e2e_work/$dir/after.srm"
    unmount_reader
done
# The SA-1's BW-RAM was opened to the restore's writes through $2226 and closed again.
grep -q '^register write 0x[0-9a-f]*2226 1 80$' "$e2e_work/traffic.log" || fail "sa1: the BW-RAM was never opened to writes"
# shellcheck disable=SC2046
left=$(registers_left "$e2e_work/traffic.log" $(power_on_registers sa1)) ||
    fail "sa1: the reader's log leaves registers changed: $left"

# The chips' saves kept beside the RAM: the SPC7110's clock in the .rtc beside the save, set back
# from the one beside a restored save; a Sufami Turbo adapter's two slots, a file each.
"$make_game" spc7110-rtc 5242880 "$e2e_work/clock.sfc" --save 8192 "$e2e_work/clock.srm" || fail "cannot make the SPC7110 game"
"$make_game" --noise 8192 "$e2e_work/clock.new.srm" || fail "cannot make a new save"
# '99-02-28 23:59:58: the registers two to a byte, then a moment of no importance.
printf '\x58\x59\x23\x28\x02\x99\x00\x40\x00\x00\x00\x00\x00\x00\x00\x00' >"$e2e_work/clock.new.rtc"
serve "$e2e_work/clock.sfc" spc7110-rtc "$e2e_work/clock.srm"
run_save clock restore ../clock.new.srm
expect_status 0 "a restore with the clock beside it" clock
grep -qF "Set the clock to '99-02-28 23:59:58 from ../clock.new.rtc: it reads back the same$newline" "$e2e_work/clock.out" ||
    fail "the restore did not set the clock: $(tr '\r' '\n' <"$e2e_work/clock.out" | tail -3)"
run_save clock backup -o after.srm
expect_status 0 "a backup with the clock" clock
expect_same "the SPC7110's RAM after the restore" "$e2e_work/clock.new.srm" "$e2e_work/clock/after.srm"
cmp -s -n 8 "$e2e_work/clock/after.rtc" "$e2e_work/clock.new.rtc" ||
    fail "the clock beside the backup is not the one restored: $(od -An -tx1 "$e2e_work/clock/after.rtc")"
unmount_reader

for slot in "a,MINI ALPHA,524288,8192" "b,MINI BETA,1048576,2048"; do
    IFS=, read -r letter title rom ram <<<"$slot"
    "$make_game" --mini-cartridge "$rom" "$e2e_work/mini-$letter.st" "$ram" "$title" || fail "make_test_game --mini-cartridge"
    head -c "$ram" /dev/urandom >"$e2e_work/mini-$letter.srm"
    head -c "$ram" /dev/urandom >"$e2e_work/new-slot-$letter.srm"
done
"$make_game" sufami 262144 "$e2e_work/adapter.sfc" || fail "cannot make the Sufami Turbo's own game"
mount_reader "$reader" "" "$e2e_work/traffic.log" --game "$e2e_work/adapter.sfc" --board sufami \
    --slot-a "$e2e_work/mini-a.st" --slot-a-save "$e2e_work/mini-a.srm" \
    --slot-b "$e2e_work/mini-b.st" --slot-b-save "$e2e_work/mini-b.srm"
[ "$mode" = wine ] && map_reader_drive
run_save slots backup
expect_status 0 "a backup of the Sufami Turbo's slots" slots
for slot in a b; do
    title=$([ $slot = a ] && echo "MINI ALPHA" || echo "MINI BETA")
    saved=("$e2e_work/slots/$title ("[0-9]*")-slot-$slot.srm")
    [ -f "${saved[0]}" ] || fail "no '$title (YYYY-MM-DD HHMM)-slot-$slot.srm': $(ls "$e2e_work/slots")"
    expect_same "slot $slot's RAM backed up" "$e2e_work/mini-$slot.srm" "${saved[0]}"
    run_save slots restore "../new-slot-$slot.srm"
    expect_status 0 "a restore into slot $slot" slots
done
run_save slots backup -o after.srm
expect_status 0 "a backup of the slots after the restores" slots
expect_same "slot A after its restore" "$e2e_work/new-slot-a.srm" "$e2e_work/slots/after-slot-a.srm"
expect_same "slot B after its restore" "$e2e_work/new-slot-b.srm" "$e2e_work/slots/after-slot-b.srm"
unmount_reader

# A report that cannot be written (a full disk; a pipe whose reader has gone, SIGPIPE at its
# default as a shell leaves it) ends a backup and a restore that are done with status 6, said on
# standard error, the work done all the same: the backup whole, the RAM restored and read back.
if [ "$mode" = linux ]; then
    serve "$e2e_work/lorom.sfc" lorom "$e2e_work/lorom.srm"
    mkdir -p "$e2e_work/unreported"
    (cd "$e2e_work/unreported" && timeout -k 5 120 "$sfc_save" --drive "$e2e_mount" backup -o full.srm \
        </dev/null >/dev/full 2>"$e2e_work/unreported.err")
    save_status=$?
    expect_status 6 "a backup into a full standard output" unreported
    grep -qF "sfc-save: cannot write the report to standard output: No space left on device" "$e2e_work/unreported.err" ||
        fail "a backup into a full standard output: $(cat "$e2e_work/unreported.err")"
    expect_same "the backup with its report lost" "$e2e_work/lorom.srm" "$e2e_work/unreported/full.srm"
    (cd "$e2e_work/unreported" && timeout -k 5 120 python3 -c 'import os, subprocess, sys
r, w = os.pipe()
os.close(r)
sys.exit(subprocess.call(sys.argv[1:], stdout=w))' "$sfc_save" --drive "$e2e_mount" restore ../lorom.new.srm \
        </dev/null 2>"$e2e_work/unreported.err")
    save_status=$?
    expect_status 6 "a restore into a closed pipe" unreported
    grep -qF "sfc-save: cannot write the report to standard output: Broken pipe" "$e2e_work/unreported.err" ||
        fail "a restore into a closed pipe: $(cat "$e2e_work/unreported.err")"
    run_save unreported backup -o after.srm
    expect_status 0 "a backup after a restore into a closed pipe" unreported
    expect_same "the RAM restored with its report lost" "$e2e_work/lorom.new.srm" "$e2e_work/unreported/after.srm"
    unmount_reader
    echo "a report that cannot be written: status 6, the backup whole and the RAM restored"
fi

# A restore on a console (a terminal made by script) draws its progress line, and clears it
# before the line that says the RAM reads back the same.
if [ "$mode" = linux ]; then
    serve "$e2e_work/lorom.sfc" lorom "$e2e_work/lorom.srm"
    mkdir -p "$e2e_work/console"
    (cd "$e2e_work/console" && SFC_SAVE=$sfc_save MOUNT=$e2e_mount timeout -k 5 120 \
        script -qec '"$SFC_SAVE" restore ../lorom.new.srm --drive "$MOUNT"' /dev/null </dev/null >"$e2e_work/console.out")
    save_status=$?
    expect_status 0 "a restore on a console" console
    grep -qF "Writing the battery RAM: " "$e2e_work/console.out" ||
        fail "a restore on a console draws no progress: $(od -c "$e2e_work/console.out" | tail -5)"
    grep -qF $'\r'"Restored ../lorom.new.srm" "$e2e_work/console.out" ||
        fail "a restore on a console does not clear its progress line: $(od -c "$e2e_work/console.out" | tail -5)"
    unmount_reader
fi

# wait_until_kept DIR: waits until the restore running in DIR has kept the RAM's earlier contents
# (in $kept), then half a second more, so that its byte writes are under way.
wait_until_kept() {
    kept="$e2e_work/$1/SAVE HIROM.before-restore.srm"
    for waited in $(seq 200); do
        [ -e "$kept" ] && break
        sleep 0.05
    done
    [ -e "$kept" ] || fail "the restore never kept the RAM's earlier contents"
    sleep 0.5
}

# SIGTERM while a 32 KiB restore is being written, output to a file: the restore finishes, is read
# back, names the file of the earlier contents, and ends as interrupted (7). Wine delivers no
# POSIX signal to a Windows program, so this runs on Linux.
if [ "$mode" = linux ]; then
    serve "$e2e_work/hirom.sfc" hirom "$e2e_work/hirom.srm" --rate 4
    mkdir -p "$e2e_work/term"
    (cd "$e2e_work/term" && exec "$sfc_save" restore ../hirom.new.srm --drive "$e2e_mount" \
        </dev/null >"$e2e_work/term.out" 2>"$e2e_work/term.err") &
    client=$!
    wait_until_kept term
    kill -TERM "$client"
    wait "$client"
    save_status=$?
    expect_status 7 "a restore sent SIGTERM" term
    grep -qF "SAVE HIROM.before-restore.srm" "$e2e_work/term.out" ||
        fail "the interrupted restore does not name the file of the earlier contents: $(tr '\r' '\n' <"$e2e_work/term.out" | tail -3)"
    grep -qF "Restored ../hirom.new.srm: the battery RAM reads back the same" "$e2e_work/term.out" ||
        fail "the interrupted restore was not finished: $(tr '\r' '\n' <"$e2e_work/term.out" | tail -3)"
    expect_same "the RAM's earlier contents after an interrupted restore" "$e2e_work/hirom.srm" "$kept"
    run_save term backup -o after.srm
    expect_status 0 "a backup after the interrupted restore" term
    expect_same "the RAM after an interrupted restore" "$e2e_work/hirom.new.srm" "$e2e_work/term/after.srm"
    unmount_reader
fi

# Ctrl+C at a terminal running "sfc-save restore F | cat": SIGINT to the whole process group, at
# several points of the writing. cat dies at once, so every later line sfc-save prints goes into a
# closed pipe; that must not end the restore either. The RAM is all old or all new every time,
# and the run ends as interrupted (7), or, stopped before the first byte write, by the signal.
if [ "$mode" = linux ]; then
    serve "$e2e_work/hirom.sfc" hirom "$e2e_work/hirom.srm" --rate 4
    current="$e2e_work/hirom.srm"
    point=0
    for delay in 0 1 2.5; do
        point=$((point + 1))
        target="$e2e_work/hirom.new.srm"
        [ "$current" = "$target" ] && target="$e2e_work/hirom.srm"
        mkdir -p "$e2e_work/pipe$point"
        rm -f "$e2e_work/pipe.status"
        # A shell in a process group of its own, as a terminal's job: with job control on, a
        # background job does not start with SIGINT ignored, which sfc-save would inherit. The
        # trap (which keeps $?) lets the shell outlive the signal and note sfc-save's status.
        set -m
        (cd "$e2e_work/pipe$point" && exec bash -c '{ trap : INT
            "$0" restore "$1" --drive "$2" </dev/null 2>../pipe.err; echo $? >../pipe.status; } |
            cat >../pipe.out' "$sfc_save" "$target" "$e2e_mount") &
        group=$!
        set +m
        wait_until_kept "pipe$point"
        sleep "$delay"
        kill -INT -- "-$group"
        wait "$group"
        piped_status=$(cat "$e2e_work/pipe.status" 2>/dev/null || echo none)
        [ "$piped_status" = 7 ] || [ "$piped_status" = 130 ] ||
            fail "Ctrl+C $delay s into a piped restore: status $piped_status, expected 7 (or 130 before the first write): $(cat "$e2e_work/pipe.err")"
        expect_same "the RAM's earlier contents kept by a piped restore" "$current" "$kept"
        run_save "pipe$point" backup -o after.srm
        expect_status 0 "a backup after Ctrl+C into a piped restore" "pipe$point"
        if cmp -s "$e2e_work/pipe$point/after.srm" "$target"; then
            [ "$piped_status" = 7 ] || fail "Ctrl+C $delay s into a piped restore: the RAM was written, yet the status is $piped_status"
            current=$target
        else
            expect_same "Ctrl+C $delay s into a piped restore left the RAM half old, half new" \
                "$current" "$e2e_work/pipe$point/after.srm"
            [ "$piped_status" = 130 ] || fail "Ctrl+C $delay s into a piped restore: the RAM is unchanged, yet the status is $piped_status"
        fi
    done
    unmount_reader
fi

# A reader that goes away while a 32 KiB restore is being written (at 4 MB/s that takes seconds).
serve "$e2e_work/hirom.sfc" hirom "$e2e_work/hirom.srm" --rate 4
mkdir -p "$e2e_work/fault"
run_save fault restore ../hirom.new.srm &
client=$!
wait_until_kept fault
kill -KILL "$e2e_reader_pid"
wait "$client"
save_status=$?
expect_status 1 "a restore whose reader went away" fault
grep -qF "SAVE HIROM.before-restore.srm" "$e2e_work/fault.out" ||
    fail "the failed restore does not name the file of the earlier contents: $(tr '\r' '\n' <"$e2e_work/fault.out" | tail -3)"
expect_same "the RAM's earlier contents after a failed restore" "$e2e_work/hirom.srm" "$kept"

echo "PASS: sfc-save ($mode): exact round trips on LoROM, HiROM, ExHiROM and SA-1 (its BW-RAM closed again), of the SPC7110's clock and the Sufami Turbo's slots; an interrupted restore finishes first, also into a closed pipe; a reader lost mid-restore fails it"
