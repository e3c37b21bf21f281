#!/usr/bin/env bash
# sfc-reader mounted: what its fixed files refuse (and with which error), what a truncation may do,
# and that SIGTERM ends it at once even while a request waits for the slowest rate's link.
#
# usage: sfc_reader_fs.sh SFC_READER
set -u -o pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[ $# -eq 1 ] || fail "usage: $0 SFC_READER"
reader=$1
require_fuse
make_work_dir
head -c 65536 /dev/urandom >"$e2e_work/cartridge.sfc"
log=$e2e_work/traffic.log
mount_reader "$reader" "$e2e_work/cartridge.sfc" "$log" --rate 0.01
m=$e2e_mount

failures=0
# refused COMMAND...: run in the mount, it must fail with "Operation not permitted" (EPERM): the
# device's files are fixed, so the operation is not one the filesystem allows, while a missing
# handler would answer "Function not implemented".
refused() {
    local out
    if out=$(cd "$m" && "$@" 2>&1); then
        echo "$* succeeded in the mount" >&2
        failures=$((failures + 1))
    elif [[ $out != *"Operation not permitted"* ]]; then
        echo "$*: expected 'Operation not permitted', got: $out" >&2
        failures=$((failures + 1))
    fi
}
# accepted COMMAND...: run in the mount, it must succeed (a change that keeps what is there).
accepted() {
    local out
    if ! out=$(cd "$m" && "$@" 2>&1); then
        echo "$* failed in the mount: $out" >&2
        failures=$((failures + 1))
    fi
}

listing() {
    (cd "$m" && stat -c '%n %F %s %a %u:%g' .windows-label CMD.CMD DUMP.ROM T-DRIVER.DMP && ls -A)
}
before=$(listing) || fail "cannot list the mount"

refused mv CMD.CMD OTHER.CMD
refused mv DUMP.ROM CMD.CMD
refused rm -f DUMP.ROM
refused mkdir SAVES
refused ln -s DUMP.ROM LINK.ROM
refused ln DUMP.ROM LINK.ROM
refused mkfifo PIPE
refused chmod 600 CMD.CMD
refused chmod 644 DUMP.ROM
refused chown 12345 CMD.CMD
refused chgrp 12345 DUMP.ROM
# Every command write truncates CMD.CMD to its size of 0 first; no other size is kept.
accepted truncate -s 0 CMD.CMD
refused truncate -s 512 CMD.CMD
refused truncate -s 0 DUMP.ROM
refused truncate -s 4M DUMP.ROM
accepted truncate -s 8M DUMP.ROM
accepted chmod 644 CMD.CMD
accepted chown "$(id -u):$(id -g)" CMD.CMD

after=$(listing) || fail "cannot list the mount"
if [ "$before" != "$after" ]; then
    diff <(echo "$before") <(echo "$after") >&2
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || fail "$failures operations in the mount were not answered as expected"
echo "PASS: fixed files refuse changes with EPERM; truncation only to the size they have"

# At 0.01 MB/s one read request is held for many seconds. SIGTERM arrives during one.
dd if="$m/DUMP.ROM" of=/dev/null bs=1M count=1 iflag=direct 2>/dev/null &
dd_pid=$!
wait_for_line "$log" '^read DUMP.ROM' 5 || fail "the read of DUMP.ROM did not reach the reader"
kill -TERM "$e2e_reader_pid"
for waited in $(seq 60); do
    kill -0 "$e2e_reader_pid" 2>/dev/null || break
    sleep 0.05
done
kill -0 "$e2e_reader_pid" 2>/dev/null && fail "sfc-reader was still serving 3 s after SIGTERM"
wait "$e2e_reader_pid"
status=$?
e2e_reader_pid=""
wait "$dd_pid"
[ "$status" -eq 0 ] || fail "sfc-reader ended with status $status after SIGTERM, expected 0"
grep -qF " $m " /proc/self/mountinfo && fail "sfc-reader ended but left $m mounted"
echo "PASS: SIGTERM during a paced read ends sfc-reader at once"
