#!/usr/bin/env bash
# Mounts sfc-reader on a scratch directory, behaving like a block device's page cache for opens
# without O_DIRECT and logging flush requests, and runs the Linux pieces' suite against it.
#
# usage: linux_mount.sh SFC_READER TAVO_DEMO TEST_PROGRAM [TEST_PROGRAM_ARGS...]
set -u -o pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[ $# -ge 3 ] || fail "usage: $0 SFC_READER TAVO_DEMO TEST_PROGRAM [TEST_PROGRAM_ARGS...]"
reader=$1
tavo_demo=$2
test_program=$3
shift 3

require_fuse
make_work_dir
"$tavo_demo" --cartridge "$e2e_work/cartridge.sfc" >/dev/null || fail "cannot make the cartridge image"
mount_reader "$reader" "$e2e_work/cartridge.sfc" "$e2e_work/traffic.log" --page-cache

TAVO_E2E_MOUNT=$e2e_mount TAVO_E2E_IMAGE=$e2e_work/cartridge.sfc \
    TAVO_E2E_LOG=$e2e_work/traffic.log "$test_program" "$@" || fail "suite failed"
reader_alive || fail "sfc-reader stopped serving"
