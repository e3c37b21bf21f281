#!/usr/bin/env bash
# Mounts sfc-reader serving an erased 1 MiB LoROM flash cartridge whose part takes 30 us to program
# a byte, longer than the next command sector takes to come, and runs the suite's flash cartridge
# tests against it on the real clock.
#
# usage: flash_cart.sh SFC_READER TEST_PROGRAM
set -u -o pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[ $# -eq 2 ] || fail "usage: $0 SFC_READER TEST_PROGRAM"
reader=$1
test_program=$2

require_fuse
make_work_dir
mount_reader "$reader" "" "$e2e_work/traffic.log" --flash-cart 1M --map lorom --flash-busy-us 30

TAVO_E2E_FLASH_MOUNT=$e2e_mount TAVO_E2E_FLASH_LOG=$e2e_work/traffic.log \
    "$test_program" --gtest_filter='MountedFlashCart.*' || fail "suite failed"
reader_alive || fail "sfc-reader stopped serving"
echo "PASS: a flash cartridge through sfc-reader: autoselect, lost and re-programmed bytes, a sector erase"
