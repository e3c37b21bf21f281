#!/usr/bin/env bash
# Runs the real tavo.exe under Wine, with the FUSE reader as removable drive E: labelled "SFC"
# ("dump") or with no reader at all ("no-reader"), and checks what it printed, returned and wrote
# and, for a dump, every command and read the reader saw.
#
# usage: wine_tavo.sh dump|no-reader TAVO_EXE PREFIX_CACHE_DIR [SFC_READER TAVO_DEMO]
set -u -o pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

mode=${1:-}
tavo=${2:-}
prefix_cache=${3:-}
reader=${4:-}
tavo_demo=${5:-}

case $mode in
dump) [ $# -eq 5 ] || fail "usage: $0 dump TAVO_EXE PREFIX_CACHE_DIR SFC_READER TAVO_DEMO" ;;
no-reader) [ $# -eq 3 ] || fail "usage: $0 no-reader TAVO_EXE PREFIX_CACHE_DIR" ;;
*) fail "unknown mode '$mode' (dump or no-reader)" ;;
esac

require_wine
[ "$mode" = dump ] && require_fuse
[ -f "$tavo" ] || fail "$tavo does not exist: build the Windows program first (cmake --preset windows && cmake --build --preset windows)"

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

image=$e2e_work/cartridge.sfc
"$tavo_demo" --cartridge "$image" >/dev/null || fail "cannot make the cartridge image"
mount_reader "$reader" "$image" "$e2e_work/traffic.log"
map_reader_drive
run_tavo "$tavo" "$e2e_work/console.out"

date=$(build_date_of "$e2e_work/console.out") || exit 1
grep -qaF -- "$date" "$tavo" || fail "the banner's date '$date' is not the one built into $tavo"
expected_dump_console "$date" $'\r\n' >"$e2e_work/expected.out"
expect_same_bytes "console output" "$e2e_work/expected.out" "$e2e_work/console.out"
[ "$tavo_status" -eq 0 ] || fail "exit status $tavo_status, expected 0"

check_dump_image "$image"

check_dump_traffic "$e2e_work/traffic.log"
echo "PASS: dump under Wine: console bytes, status 0, image and reader traffic as expected"
