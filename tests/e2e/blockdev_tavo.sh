#!/usr/bin/env bash
# The Linux programs through the real kernel path: sfc-disk's disk attached as a loop device
# (direct I/O), its ext4 filesystem labelled SFC mounted, the loop disk marked removable, all in a
# private mount namespace. "dump" runs the unmodified tavo, which must find the reader by its own
# discovery, and checks its console bytes, status, image and the commands and DUMP.ROM reads that
# reached the disk; "chip-erase" runs the suite's chip erase on the mounted drive and checks the
# commands and status polls that reached it.
#
# usage: blockdev_tavo.sh dump SFC_DISK TAVO_DEMO TAVO
#        blockdev_tavo.sh chip-erase SFC_DISK TAVO_DEMO LINUX_MOUNT_TEST
set -u -o pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The loop, mount and e2fsprogs tools live in the sbin directories.
export PATH=$PATH:/usr/sbin:/sbin

if [ "${1:-}" != --in-private-namespace ]; then
    case ${1:-} in
    dump | chip-erase) [ $# -eq 4 ] || fail "usage: $0 dump|chip-erase SFC_DISK TAVO_DEMO PROGRAM" ;;
    *) fail "unknown mode '${1:-}' (dump or chip-erase)" ;;
    esac
    [ "$(id -u)" -eq 0 ] || skip "loop devices and mounts need root"
    for tool in unshare losetup mount umount mke2fs tune2fs debugfs; do
        command -v "$tool" >/dev/null || skip "$tool is not installed (packages util-linux, mount, e2fsprogs)"
    done
    require_fuse
    grep -qw ext4 /proc/filesystems || skip "this kernel has no ext4 driver loaded"
    # Nothing this run mounts, nor the faked removable flag, is seen outside it, and its
    # discovery sees no other run's drive.
    unshare --mount --propagation private true 2>/dev/null || skip "no private mount namespaces here (unshare -m)"
    exec unshare --mount --propagation private bash "$0" --in-private-namespace "$@"
fi
shift
mode=$1
disk_program=$2
tavo_demo=$3
program=$(readlink -f -- "$4")   # run from a working directory of its own

make_work_dir
mkdir -p "$e2e_work/probe"
mount -t tmpfs tavo-probe "$e2e_work/probe" 2>/dev/null || skip "mounts are not allowed here"
umount "$e2e_work/probe"
free_loop=$(losetup --find 2>/dev/null) && [ -b "$free_loop" ] || skip "no free loop device here"

cartridge=$e2e_work/cartridge.sfc
"$tavo_demo" --cartridge "$cartridge" >/dev/null || fail "cannot make the cartridge image"
e2e_served_file=disk.img
mount_reader "$disk_program" "$cartridge" "$e2e_work/traffic.log"

e2e_loop=$(losetup --find --show --direct-io=on "$e2e_mount/disk.img") ||
    { e2e_loop=""; fail "cannot attach $e2e_mount/disk.img to a loop device"; }
# Through the page cache of the loop's backing file the disk would see other traffic than a
# USB device does.
[ "$(losetup --noheadings --output DIO "$e2e_loop" | tr -d ' ')" = 1 ] ||
    fail "$e2e_loop does not use direct I/O"
loop_name=${e2e_loop#/dev/}

e2e_drive=$e2e_work/drive
mkdir -p "$e2e_drive"
mount -t ext4 -o nosuid,nodev "$e2e_loop" "$e2e_drive" || { e2e_drive=""; fail "cannot mount $e2e_loop"; }
# ext4 would otherwise start writing a truncated and rewritten file back at its close, and a
# command sent without fsync would still reach the disk, as it would not on the reader's FAT.
grep -qx noauto_da_alloc "/proc/fs/ext4/$loop_name/options" ||
    fail "the ext4 mount does not have noauto_da_alloc in effect"

echo 1 >"$e2e_work/removable"
e2e_removable=/sys/block/$loop_name/removable
mount --bind "$e2e_work/removable" "$e2e_removable" || { e2e_removable=""; fail "cannot mark $loop_name removable"; }
[ "$(cat "$e2e_removable")" = 1 ] || fail "$e2e_removable does not read 1"

case $mode in
dump)
    mkdir "$e2e_work/run"
    (cd "$e2e_work/run" && timeout -k 5 120 "$program" </dev/null >"$e2e_work/console.out")
    status=$?
    [ "$status" -ne 124 ] || fail "tavo did not finish within 120 s"
    date=$(build_date_of "$e2e_work/console.out") || exit 1
    grep -qaF -- "$date" "$program" || fail "the banner's date '$date' is not the one built into $program"
    expected_dump_console "$date" $'\n' >"$e2e_work/expected.out"
    expect_same_bytes "console output" "$e2e_work/expected.out" "$e2e_work/console.out"
    [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
    check_dump_image "$cartridge"
    check_dump_traffic "$e2e_work/traffic.log"
    echo "PASS: tavo on a loop device: found by discovery, console bytes, status 0, image and disk traffic as expected"

    # Three runs at once, two of them in one directory: each holds the reader for its whole
    # dump while the others wait, so the reader sees whole dumps one after the other, and every
    # image is exact.
    : >"$e2e_work/traffic.log"
    mkdir "$e2e_work/other"
    pids=()
    for directory in run run other; do
        (cd "$e2e_work/$directory" && timeout -k 5 120 "$program" </dev/null >/dev/null) &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || fail "one of three runs at once ended with status $?"
    done
    check_dump_image "$cartridge"
    cmp -s "$cartridge" "$e2e_work/other/FULL_DUMP.SFC" || fail "the other directory's image differs"
    check_dump_traffic "$e2e_work/traffic.log" 3
    echo "PASS: three runs at once: one after the other on the reader, every image exact"
    ;;
chip-erase)
    TAVO_E2E_MOUNT=$e2e_drive TAVO_E2E_IMAGE=$cartridge timeout -k 5 60 "$program" \
        --gtest_filter='*ChipErase*' >"$e2e_work/suite.out" 2>&1
    status=$?
    cat "$e2e_work/suite.out"
    [ "$status" -eq 0 ] || fail "the chip erase suite failed (status $status)"
    grep -q '^\[  PASSED  \] 1 test' "$e2e_work/suite.out" || fail "the chip erase test did not run"
    # The six JEDEC byte-mode cycles of a chip erase (AA to AAA, 55 to 555, 80 to AAA, AA to AAA,
    # 55 to 555, 10 to AAA) as byte writes: opcode 03, the address in bytes 3 to 5, low byte
    # first, the value in byte 7. Then half 0 is selected and the status polled at 0x8000 until
    # the chip is erased; the suite then reads both ends of each half. Only sealed sectors reach
    # the log, so their CRCs are the reader's to check.
    byte_write() { printf 'write CMD\\.CMD 0x0 512 5a0f03%s00%s0{1004}[0-9a-f]{4}\n' "$1" "$2"; }
    select_half() { printf 'write CMD\\.CMD 0x0 512 5a0f04%s[0-9a-f]{1016}\n' "$1"; }
    dump_read() { printf 'read DUMP\\.ROM %s %s\n' "$1" "$2"; }
    expected=$(
        byte_write aa8a00 aa; byte_write 558500 55; byte_write aa8a00 80
        byte_write aa8a00 aa; byte_write 558500 55; byte_write aa8a00 10
        select_half 00
        printf '(%s){2,}' "$(dump_read 0x8000 '[0-9]+')"$'\n'
        dump_read 0x0 65536; dump_read 0x7f0000 65536
        select_half 01
        dump_read 0x0 65536; dump_read 0x7f0000 65536
    )
    traffic=$(cat "$e2e_work/traffic.log")
    [[ $traffic =~ ^$expected$ ]] || {
        cut -c1-100 "$e2e_work/traffic.log" | uniq -c | head -20 >&2
        fail "the disk saw other commands or reads than a chip erase makes"
    }
    echo "PASS: chip erase on a loop device: erased on the real clock, commands and polls reached the disk"
    ;;
esac
reader_alive || fail "sfc-disk stopped serving"
