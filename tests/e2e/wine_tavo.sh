#!/usr/bin/env bash
# Runs the real tavo.exe under Wine against the FUSE reader as removable drive E: labelled "SFC",
# and checks what it printed, returned and wrote and every command, flush and read the reader saw.
#   no-reader   no reader at all: the failure banner.
#   dump        one dump with a fixed drive labelled SFC (with a valid record) ahead of the reader
#               and another program holding the reader's files open as a scanner does; every open
#               of the reader's data files bypasses the cache; reads across the end of a file.
#   contention  against a reader at a real reader's speed: a second run while one dumps; a run on
#               a console writes each print at once; an interrupted run leaves no file behind.
#
# usage: wine_tavo.sh no-reader TAVO_EXE PREFIX_CACHE_DIR
#        wine_tavo.sh dump|contention TAVO_EXE PREFIX_CACHE_DIR SFC_READER TAVO_DEMO WINDOWS_TESTS_DIR
set -u -o pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

mode=${1:-}
tavo=${2:-}
prefix_cache=${3:-}
reader=${4:-}
tavo_demo=${5:-}
windows_tests=${6:-}

case $mode in
dump | contention)
    [ $# -eq 6 ] || fail "usage: $0 $mode TAVO_EXE PREFIX_CACHE_DIR SFC_READER TAVO_DEMO WINDOWS_TESTS_DIR" ;;
no-reader) [ $# -eq 3 ] || fail "usage: $0 no-reader TAVO_EXE PREFIX_CACHE_DIR" ;;
*) fail "unknown mode '$mode' (no-reader, dump or contention)" ;;
esac

require_wine
[ "$mode" = no-reader ] || require_fuse
[ "$mode" != contention ] || command -v script >/dev/null ||
    skip "script (util-linux), which gives a run a terminal, is not installed"
build_hint="build the Windows programs first (cmake --preset windows && cmake --build --preset windows)"
[ -f "$tavo" ] || fail "$tavo does not exist: $build_hint"
if [ "$mode" = dump ]; then
    for helper in hold_files.exe read_past_end.exe; do
        [ -f "$windows_tests/$helper" ] || fail "$windows_tests/$helper does not exist: $build_hint"
    done
fi

make_work_dir
make_wine_prefix "$prefix_cache"

if [ "$mode" = no-reader ]; then
    run_tavo "$tavo" "$e2e_work/console.out"
    date=$(build_date_of "$e2e_work/console.out") || exit 1
    printf 'TAVO(%s)Open device failed\r\n' "$date" >"$e2e_work/expected.out"
    expect_same_bytes "console output" "$e2e_work/expected.out" "$e2e_work/console.out"
    # The exit status is the character count of the failure line, its newline counted once.
    [ "$tavo_status" -eq 36 ] || fail "exit status $tavo_status, expected 36"
    [ -z "$(ls -A "$e2e_work/run")" ] || fail "files were left in the working directory: $(ls -A "$e2e_work/run")"
    echo "PASS: no reader: failure banner, status 36, nothing written"
    exit 0
fi

# ---- Expectations shared by both modes ---------------------------------------------------------

# What the reader sees of one dump: discovery reads the identification record's 1024 bytes at
# 0x8000 (the reader's sectors are 512 bytes, so no more), then each command is written and
# flushed before the 128 chunks of its half are read.
expected_dump_traffic() {
    printf 'read T-DRIVER.DMP 0x8000 1024\n'
    local half number crc offset
    for half in "00 b02b" "01 d5ba"; do
        read -r number crc <<<"$half"
        printf 'write CMD.CMD 0x0 512 %s\n' "$(select_half_sector "$number" "$crc")"
        printf 'flush CMD.CMD\n'
        for ((offset = 0; offset < 0x800000; offset += 0x10000)); do
            printf 'read DUMP.ROM 0x%x 65536\n' "$offset"
        done
    done
}

# The reader's traffic without Wine's own reads: of the volume label, and of the first 23 bytes of
# a file whenever a program asks for a handle's type (GetFileType), where Wine looks for the text
# "Wine device placeholder".
actual_traffic() {
    grep -v -E '^read (\.windows-label 0x0 256|[^ ]+ 0x0 23)$' "$e2e_work/traffic.log"
}

image=$e2e_work/cartridge.sfc
"$tavo_demo" --cartridge "$image" >/dev/null || fail "cannot make the cartridge image"

# ---- dump --------------------------------------------------------------------------------------

if [ "$mode" = dump ]; then
    mount_reader "$reader" "$image" "$e2e_work/traffic.log"
    # A fixed drive labelled SFC with a valid identification record, scanned before E:: only the
    # drive type tells it from the reader. A dump from it fails, as it has no CMD.CMD or DUMP.ROM.
    fixed=$e2e_work/fixed
    mkdir -p "$fixed"
    printf 'SFC\n' >"$fixed/.windows-label"
    { head -c 32768 /dev/zero; printf 'SFC'; head -c 32765 /dev/zero; } >"$fixed/T-DRIVER.DMP"
    map_reader_drive "$fixed"

    # A scanner's view of the reader: all three files held open, reading, sharing everything.
    mkfifo "$e2e_work/hold.in"
    wine "$windows_tests/hold_files.exe" 'E:\T-DRIVER.DMP' 'E:\CMD.CMD' 'E:\DUMP.ROM' \
        <"$e2e_work/hold.in" >"$e2e_work/hold.out" 2>&1 &
    holder=$!
    exec 8>"$e2e_work/hold.in"
    for waited in $(seq 200); do
        grep -q holding "$e2e_work/hold.out" 2>/dev/null && break
        kill -0 "$holder" 2>/dev/null || break
        sleep 0.05
    done
    grep -q holding "$e2e_work/hold.out" || fail "the file holder did not start: $(cat "$e2e_work/hold.out")"

    # Wine does not pass FILE_FLAG_NO_BUFFERING on to Linux, but traces it in every NtCreateFile
    # as the option FILE_NO_INTERMEDIATE_BUFFERING (8).
    WINEDEBUG=-all,trace+file run_tavo "$tavo" "$e2e_work/console.out" "$e2e_work/file.trace"

    (cd "$e2e_work" && timeout 60 wine "$windows_tests/read_past_end.exe" 'D:' \
        </dev/null >"$e2e_work/read_past_end.out" 2>&1)
    read_past_end_status=$?
    exec 8>&-
    wait "$holder"
    holder_status=$?

    date=$(build_date_of "$e2e_work/console.out") || exit 1
    grep -qaF -- "$date" "$tavo" || fail "the banner's date '$date' is not the one built into $tavo"
    expected_dump_console "$date" $'\r\n' >"$e2e_work/expected.out"
    expect_same_bytes "console output" "$e2e_work/expected.out" "$e2e_work/console.out"
    [ "$tavo_status" -eq 0 ] || fail "exit status $tavo_status, expected 0"
    check_dump_image "$image"

    expected_dump_traffic >"$e2e_work/expected.traffic"
    actual_traffic >"$e2e_work/actual.traffic"
    if ! cmp -s "$e2e_work/expected.traffic" "$e2e_work/actual.traffic"; then
        diff "$e2e_work/expected.traffic" "$e2e_work/actual.traffic" | cut -c1-100 | head -20 >&2
        fail "the reader saw other commands, flushes or reads than a dump makes"
    fi

    grep -E 'NtCreateFile .*name=L"\\\\\?\?\\\\E:\\\\(DUMP\.ROM|T-DRIVER\.DMP)"' "$e2e_work/file.trace" |
        sed -E 's/.*name=L"[^"]*\\([^"\\]*)".* options=([0-9a-f]+).*/\1 \2/' >"$e2e_work/opens"
    dump_opens=$(grep -c '^DUMP\.ROM ' "$e2e_work/opens")
    driver_opens=$(grep -c '^T-DRIVER\.DMP ' "$e2e_work/opens")
    [ "$dump_opens" -ge 256 ] && [ "$driver_opens" -ge 1 ] ||
        fail "the trace shows $dump_opens opens of DUMP.ROM and $driver_opens of T-DRIVER.DMP, expected one a chunk and one for discovery"
    while read -r name options; do
        (((0x$options & 0x8) != 0)) || fail "$name was opened without bypassing the cache (NtCreateFile options $options)"
    done <"$e2e_work/opens"

    [ "$read_past_end_status" -eq 0 ] ||
        fail "reads across the end of a file touched the caller's buffer: $(cat "$e2e_work/read_past_end.out")"
    [ "$holder_status" -eq 0 ] || fail "the file holder failed: $(cat "$e2e_work/hold.out")"
    echo "PASS: dump under Wine past a fixed drive labelled SFC, with the reader's files held open:" \
        "console bytes, status 0, image, traffic with a flush after each command," \
        "unbuffered opens ($dump_opens of DUMP.ROM, $driver_opens of T-DRIVER.DMP), reads past the end of a file"
    exit 0
fi

# ---- contention --------------------------------------------------------------------------------

# 2 MB/s: a dump takes over 8 s, longer than a second run waits for the reader.
mount_reader "$reader" "$image" "$e2e_work/traffic.log" --rate 2
map_reader_drive

# How many commands the reader has been sent so far.
count_commands() {
    grep -c '^write CMD.CMD ' "$e2e_work/traffic.log"
}

# more_commands_than N: whether the reader has been sent more than N commands.
more_commands_than() {
    [ "$(count_commands)" -gt "$1" ]
}

# wait_until COMMAND...: polls for up to 30 s.
wait_until() {
    local waited
    for waited in $(seq 600); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

# The first run has a console (a pseudo-terminal) for its standard output; Wine's relay trace
# records each console write the program makes.
mkdir -p "$e2e_work/run-a" "$e2e_work/run-b" "$e2e_work/run-c"
(cd "$e2e_work/run-a" && TAVO_EXE=$tavo WINEDEBUG=-all,+relay timeout -k 5 120 \
    script -qec 'wine "$TAVO_EXE" 2>../relay.trace' /dev/null </dev/null >"$e2e_work/console-a.out") &
first=$!
wait_until more_commands_than 0 || fail "the first run sent no command"

# A second run while the first one holds the reader: it must wait and give up, or (were the
# first one done by then) dump after it, never between its commands.
(cd "$e2e_work/run-b" && timeout -k 5 120 wine "$tavo" </dev/null >"$e2e_work/console-b.out" 2>&1)
second_status=$?
wait "$first"
first_status=$?

[ "$first_status" -eq 0 ] || fail "the first run ended with status $first_status: $(cat "$e2e_work/console-a.out")"
check_dump_image "$image" "$e2e_work/run-a"
date=$(build_date_of "$e2e_work/console-b.out") || exit 1
if [ -e "$e2e_work/run-b/FULL_DUMP.SFC" ]; then
    expected_dump_console "$date" $'\r\n' >"$e2e_work/expected-b.out"
    [ "$second_status" -eq 0 ] || fail "the second run wrote an image but ended with status $second_status"
    check_dump_image "$image" "$e2e_work/run-b"
    second="dumped after the first"
else
    printf 'TAVO(%s)Open device success\r\nAnother program is using the reader; no image was written\r\n' \
        "$date" >"$e2e_work/expected-b.out"
    [ "$second_status" -ne 0 ] || fail "the second run wrote no image but ended with status 0"
    [ -z "$(ls -A "$e2e_work/run-b")" ] || fail "the second run left files: $(ls -A "$e2e_work/run-b")"
    second="waited and gave up with status $second_status"
fi
expect_same_bytes "console output of the second run" "$e2e_work/expected-b.out" "$e2e_work/console-b.out"

# One console write per print: the banner and the 256 progress lines. Without the console's own
# buffering each character would be a write of its own.
grep -E '^[0-9a-f]+:Call KERNEL32\.Write(File|Console[AW])\(' "$e2e_work/relay.trace" >"$e2e_work/writes"
# The program's thread and console handle are those of its first console write.
console=$(grep -m1 -E 'WriteConsole[AW]\(' "$e2e_work/writes" | sed -E 's/^([0-9a-f]+):.*\(([0-9a-f]+),.*/\1:.*\\(\2,/')
[ -n "$console" ] || fail "the first run made no console write; its standard output was no console"
console_writes=$(grep -c -E "^$console" "$e2e_work/writes")
[ "$console_writes" -eq 257 ] || fail "the first run made $console_writes console writes for 257 prints"

# A run interrupted with Ctrl+C (Wine turns SIGINT into CTRL_C_EVENT) while it reads leaves
# neither an image nor its temporary file.
commands_before=$(count_commands)
(cd "$e2e_work/run-c" && exec timeout -k 5 120 wine "$tavo" </dev/null >"$e2e_work/console-c.out" 2>&1) &
third=$!
wait_until more_commands_than "$commands_before" || fail "the interrupted run sent no command"
ls "$e2e_work/run-c"/*.part >/dev/null 2>&1 || fail "the third run has no temporary file while it reads: $(ls -A "$e2e_work/run-c")"
kill -INT "$third"
wait "$third"
third_status=$?
[ "$third_status" -ne 124 ] || fail "the interrupted run went on to its time limit"
[ -z "$(ls -A "$e2e_work/run-c")" ] || fail "the interrupted run left files: $(ls -A "$e2e_work/run-c")"

echo "PASS: contention under Wine: one exact image while a second run $second;" \
    "$console_writes console writes for 257 prints; an interrupted run (status $third_status) left no file"
