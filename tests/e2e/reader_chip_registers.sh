#!/usr/bin/env bash
# sfc-reader mounted with boards whose chips must be told what to show: byte writes sent through
# CMD.CMD page an S-DD1 game's upper megabytes into C0-FF, the log records each register write,
# and the Sufami Turbo's slots and the BS-X pack show the files their options name. The Linux
# sfc-rom reads a 6 MiB S-DD1 game and an SPC7110 game through their bank registers, sfc-save
# restores an SA-1 game's BW-RAM through its write enable, an SPC7110's RAM through its enable
# and its clock through its serial port, and each Sufami Turbo slot's RAM, each leaving every
# register at its power-on value by the reader's log, also when sent SIGTERM midway.
#
# usage: reader_chip_registers.sh SFC_READER MAKE_TEST_GAME SFC_ROM SFC_SAVE
set -u -o pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/chip_registers.sh"

[ $# -eq 4 ] || fail "usage: $0 SFC_READER MAKE_TEST_GAME SFC_ROM SFC_SAVE"
reader=$1
make_game=$2
sfc_rom=$3
sfc_save=$4
require_fuse
make_work_dir
w=$e2e_work

# bus COMMANDS...: runs python over the mount: "write ADDRESS VALUE" sends a byte write (opcode 3),
# "expect ADDRESS FILE OFFSET" reads 64 bytes of the bus at ADDRESS through DUMP.ROM (selecting
# its half) and compares them with FILE's from OFFSET on. Sectors are sealed with their
# CRC-16/XMODEM, high byte first.
bus() {
    python3 - "$e2e_mount" "$@" <<'PY'
import os, sys
mount, args = sys.argv[1], sys.argv[2:]

def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc

def send(opcode, params):
    sector = bytearray(512)
    sector[0:3] = bytes([0x5A, 0x0F, opcode])
    sector[3:3 + len(params)] = params
    crc = crc16(sector[:510])
    sector[510:512] = bytes([crc >> 8, crc & 0xFF])
    with open(os.path.join(mount, "CMD.CMD"), "wb") as f:
        f.write(sector)

failures = 0
while args:
    verb = args.pop(0)
    if verb == "write":
        address, value = int(args.pop(0), 0), int(args.pop(0), 0)
        send(3, bytes([address & 0xFF, address >> 8 & 0xFF, address >> 16, 0, value]))
    else:
        address, path, offset = int(args.pop(0), 0), args.pop(0), int(args.pop(0), 0)
        send(4, bytes([address >> 23]))
        with open(os.path.join(mount, "DUMP.ROM"), "rb", buffering=0) as f:
            seen = os.pread(f.fileno(), 64, address & 0x7FFFFF)
        with open(path, "rb") as f:
            f.seek(offset)
            expected = f.read(64)
        if seen != expected:
            print(f"bus 0x{address:06x}: {seen[:8].hex()}... expected {path} at 0x{offset:x}: "
                  f"{expected[:8].hex()}...", file=sys.stderr)
            failures += 1
sys.exit(1 if failures else 0)
PY
}

MiB=$((1024 * 1024))
"$make_game" sdd1 $((6 * MiB)) "$w/sdd1.sfc" --save 8192 "$w/sdd1.srm" >/dev/null || fail "make_test_game sdd1"
log=$w/sdd1.log
mount_reader "$reader" "" "$log" --game "$w/sdd1.sfc" --board sdd1 --save "$w/sdd1.srm"
bus expect 0xC00000 "$w/sdd1.sfc" 0 expect 0xF00000 "$w/sdd1.sfc" $((3 * MiB)) ||
    fail "the S-DD1 board does not show its first four megabytes at power-on"
bus write 0x004804 4 write 0x804807 5 expect 0xC00000 "$w/sdd1.sfc" $((4 * MiB)) \
    expect 0xF12340 "$w/sdd1.sfc" $((5 * MiB + 0x12340)) ||
    fail "the S-DD1 bank registers did not page in the upper megabytes"
bus write 0x004804 0 write 0x804807 3 expect 0xC00000 "$w/sdd1.sfc" 0 ||
    fail "the S-DD1 bank registers written back did not show the power-on megabytes"
wait_for_line "$log" '^register write 0x804807 1 03$' 5 || fail "the log lacks the last register write"
grep -q '^register write 0x4804 1 04$' "$log" || fail "the log lacks 'register write 0x4804 1 04'"
[ "$(grep -c '^register write' "$log")" -eq 4 ] || fail "the log holds other than the four register writes"
unmount_reader
echo "PASS: byte writes page the S-DD1's megabytes and the log records each register write"

# registers_back LOG BOARD: the log shows a register write, and each register written back at
# its power-on value.
registers_back() {
    grep -q '^register write' "$1" || return 1
    # shellcheck disable=SC2046
    registers_left "$1" $(power_on_registers "$2")
}

log=$w/sdd1-read.log
mount_reader "$reader" "" "$log" --page-cache --game "$w/sdd1.sfc" --board sdd1 --save "$w/sdd1.srm"
(cd "$w" && "$sfc_rom" --drive "$e2e_mount" --no-dat -o direct.sfc >sdd1-read.out 2>&1)
status=$?
unmount_reader
[ "$status" -eq 0 ] || fail "sfc-rom --drive on the 6 MiB S-DD1 game: status $status: $(tail -3 "$w/sdd1-read.out")"
cmp -s "$w/direct.sfc" "$w/sdd1.sfc" || fail "sfc-rom --drive wrote another S-DD1 game: $(cmp "$w/direct.sfc" "$w/sdd1.sfc" 2>&1)"
cmp -s "$w/direct.srm" "$w/sdd1.srm" || fail "sfc-rom --drive wrote another S-DD1 save"
registers_back "$log" sdd1 || fail "sfc-rom left the S-DD1's registers changed"
echo "PASS: sfc-rom --drive reads the 6 MiB S-DD1 game in order and puts its bank register back"

"$make_game" sa1 $((2 * MiB)) "$w/sa1.sfc" --save 8192 "$w/sa1.srm" >/dev/null || fail "make_test_game sa1"
head -c 8192 /dev/urandom >"$w/sa1.new.srm"
log=$w/sa1.log
mount_reader "$reader" "" "$log" --page-cache --game "$w/sa1.sfc" --board sa1 --save "$w/sa1.srm"
(cd "$w" && "$sfc_save" restore sa1.new.srm --drive "$e2e_mount" >sa1.out 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "sfc-save restore on the SA-1 game: status $status: $(tail -3 "$w/sa1.out")"
(cd "$w" && "$sfc_save" backup -o sa1.after.srm --drive "$e2e_mount" >>sa1.out 2>&1) || fail "sfc-save backup after the restore"
unmount_reader
cmp -s "$w/sa1.after.srm" "$w/sa1.new.srm" || fail "the SA-1's BW-RAM does not hold the save restored"
registers_back "$log" sa1 || fail "sfc-save left the SA-1's BW-RAM open to writes"
echo "PASS: sfc-save restores the SA-1's BW-RAM and closes it to writes again"

# An SPC7110 game: the program ROM, then the data ROM paged into D0-DF through $4831 with $4834
# set to four megabytes; its RAM enabled through $4830 for sfc-save's backup and restore.
"$make_game" spc7110 $((3 * MiB)) "$w/spc.sfc" --save 8192 "$w/spc.srm" >/dev/null || fail "make_test_game spc7110"
head -c 8192 /dev/urandom >"$w/spc.new.srm"
log=$w/spc.log
mount_reader "$reader" "" "$log" --page-cache --game "$w/spc.sfc" --board spc7110 --save "$w/spc.srm"
(cd "$w" && "$sfc_rom" --drive "$e2e_mount" --no-dat -o spc-direct.sfc >spc.out 2>&1)
status=$?
(cd "$w" && "$sfc_save" restore spc.new.srm --drive "$e2e_mount" >>spc.out 2>&1) || fail "sfc-save restore on the SPC7110 game: $(tail -3 "$w/spc.out")"
(cd "$w" && "$sfc_save" backup -o spc.after.srm --drive "$e2e_mount" >>spc.out 2>&1) || fail "sfc-save backup on the SPC7110 game"
unmount_reader
[ "$status" -eq 0 ] || fail "sfc-rom --drive on the SPC7110 game: status $status: $(tail -3 "$w/spc.out")"
cmp -s "$w/spc-direct.sfc" "$w/spc.sfc" || fail "sfc-rom --drive wrote another SPC7110 game"
cmp -s "$w/spc-direct.srm" "$w/spc.srm" || fail "sfc-rom --drive wrote another SPC7110 save"
cmp -s "$w/spc.after.srm" "$w/spc.new.srm" || fail "the SPC7110's RAM does not hold the save restored"
registers_back "$log" spc7110 || fail "a program left the SPC7110's registers changed"
echo "PASS: the SPC7110 game and its RAM read, restored and the registers put back"

# The SPC7110 with the clock: sfc-save keeps the RTC-4513's registers beside the save, two to a
# byte (so that the bytes read as the BCD date), and sets them from the .rtc beside a restored save;
# every run, also one sent SIGTERM midway, leaves $4830-$4834 and the clock's enable $4840 at 0.
"$make_game" spc7110-rtc $((5 * MiB)) "$w/rtc.sfc" --save 8192 "$w/rtc.srm" >/dev/null || fail "make_test_game spc7110-rtc"
# '26-12-15 09:35:07, a Tuesday, 24-hour mode: a nibble a byte, as sfc-reader takes it.
printf '\x07\x00\x05\x03\x09\x00\x05\x01\x02\x01\x06\x02\x02\x00\x00\x04' >"$w/rtc.clock"
head -c 8192 /dev/urandom >"$w/rtc-new.srm"
printf '\x58\x59\x23\x28\x02\x99\x00\x40\x00\x00\x00\x00\x00\x00\x00\x00' >"$w/rtc-new.rtc"
log=$w/rtc.log
mount_reader "$reader" "" "$log" --page-cache --game "$w/rtc.sfc" --board spc7110-rtc --save "$w/rtc.srm" --rtc "$w/rtc.clock"
(cd "$w" && "$sfc_save" backup -o rtc-then.srm --drive "$e2e_mount" >rtc.out 2>&1) || fail "sfc-save backup on the SPC7110 with the clock: $(tail -3 "$w/rtc.out")"
(cd "$w" && "$sfc_save" restore rtc-new.srm --drive "$e2e_mount" >>rtc.out 2>&1) || fail "sfc-save restore on the SPC7110 with the clock: $(tail -3 "$w/rtc.out")"
(cd "$w" && "$sfc_save" backup -o rtc-after.srm --drive "$e2e_mount" >>rtc.out 2>&1) || fail "sfc-save backup after the restore: $(tail -3 "$w/rtc.out")"
unmount_reader
cmp -s "$w/rtc-then.srm" "$w/rtc.srm" || fail "sfc-save backup wrote another SPC7110 save"
[ "$(head -c 8 "$w/rtc-then.rtc" | od -An -tx1 | tr -d ' \n')" = 0735091512260240 ] ||
    fail "the clock kept beside the save is not the reader's: $(od -An -tx1 "$w/rtc-then.rtc")"
cmp -s "$w/rtc-after.srm" "$w/rtc-new.srm" || fail "the SPC7110's RAM does not hold the save restored"
cmp -s -n 8 "$w/rtc-after.rtc" "$w/rtc-new.rtc" || fail "the clock was not set from the .rtc beside the save: $(od -An -tx1 "$w/rtc-after.rtc")"
grep -q '^register write 0x4840 1 01$' "$log" || fail "the log shows no selection of the clock"
registers_back "$log" spc7110-rtc || fail "sfc-save left the SPC7110's or its clock's registers changed"
echo "PASS: sfc-save keeps the SPC7110's clock beside its save and sets it from there, the registers put back"

# SIGTERM at points through a backup served slowly (about half a second in all): whatever it
# stopped, the registers are back at their power-on values.
interrupted=0
for delay in 0.05 0.15 0.25 0.35 0.45; do
    log=$w/rtc-term.log
    rm -f "$log" "$w/term.srm" "$w/term.rtc"
    mount_reader "$reader" "" "$log" --rate 1 --game "$w/rtc.sfc" --board spc7110-rtc --save "$w/rtc.srm"
    (cd "$w" && exec "$sfc_save" backup -o term.srm --drive "$e2e_mount" </dev/null >term.out 2>&1) &
    client=$!
    sleep "$delay"
    kill -TERM "$client" 2>/dev/null
    wait "$client"
    status=$?
    unmount_reader
    case $status in
    0) ;;
    7 | 143) interrupted=$((interrupted + 1)) ;;
    *) fail "sfc-save backup sent SIGTERM after $delay s: status $status: $(tail -3 "$w/term.out")" ;;
    esac
    ! grep -q '^register write' "$log" || registers_back "$log" spc7110-rtc ||
        fail "sfc-save sent SIGTERM after $delay s left a register changed"
done
[ "$interrupted" -gt 0 ] || fail "no backup was still running when SIGTERM came"
echo "PASS: a backup of the SPC7110 with the clock sent SIGTERM midway ($interrupted of 5 stopped) leaves every register at its power-on value"

# A Sufami Turbo adapter with two mini-cartridges: each slot's RAM to a file of its own and back.
for slot in "a,MINI ALPHA,524288,2048" "b,MINI BETA,1048576,8192"; do
    IFS=, read -r letter title rom ram <<<"$slot"
    "$make_game" --mini-cartridge "$rom" "$w/mini-$letter.st" "$ram" "$title" || fail "make_test_game --mini-cartridge"
    head -c "$ram" /dev/urandom >"$w/mini-$letter.srm"
    head -c "$ram" /dev/urandom >"$w/mini-$letter-new-slot-$letter.srm"
done
"$make_game" sufami 262144 "$w/adapter.sfc" >/dev/null || fail "make_test_game sufami"
log=$w/slots.log
mount_reader "$reader" "" "$log" --game "$w/adapter.sfc" --board sufami --slot-a "$w/mini-a.st" \
    --slot-a-save "$w/mini-a.srm" --slot-b "$w/mini-b.st" --slot-b-save "$w/mini-b.srm"
(cd "$w" && "$sfc_save" backup -o slots.srm --drive "$e2e_mount" >slots.out 2>&1) || fail "sfc-save backup on the Sufami Turbo: $(tail -3 "$w/slots.out")"
for slot in a b; do
    (cd "$w" && "$sfc_save" restore "mini-$slot-new-slot-$slot.srm" --drive "$e2e_mount" >>slots.out 2>&1) ||
        fail "sfc-save restore into slot $slot: $(tail -3 "$w/slots.out")"
done
(cd "$w" && "$sfc_save" backup -o slots-after.srm --drive "$e2e_mount" >>slots.out 2>&1) || fail "sfc-save backup after the restores"
unmount_reader
for slot in a b; do
    cmp -s "$w/slots-slot-$slot.srm" "$w/mini-$slot.srm" || fail "sfc-save backup wrote another RAM for slot $slot"
    cmp -s "$w/slots-after-slot-$slot.srm" "$w/mini-$slot-new-slot-$slot.srm" || fail "slot $slot does not hold the save restored"
done
! grep -q '^register write' "$log" || fail "sfc-save wrote a register on the Sufami Turbo, which has none"
echo "PASS: sfc-save backs up and restores each Sufami Turbo slot's RAM as a file of its own"

head -c $((1 * MiB)) /dev/urandom >"$w/slot-b.st"
head -c 8192 /dev/urandom >"$w/slot-b.srm"
"$make_game" sufami 262144 "$w/base.sfc" >/dev/null || fail "make_test_game sufami"
mount_reader "$reader" "" "" --game "$w/base.sfc" --board sufami --slot-b "$w/slot-b.st" \
    --slot-b-save "$w/slot-b.srm"
bus expect 0x008000 "$w/base.sfc" 0 expect 0x408000 "$w/slot-b.st" 0 \
    expect 0xDF8000 "$w/slot-b.st" $((MiB - 0x8000)) expect 0x708000 "$w/slot-b.srm" 0 ||
    fail "the Sufami Turbo's slot B does not show its mini-cartridge"
unmount_reader
echo "PASS: the Sufami Turbo adapter shows the mini-cartridge in slot B"

head -c $((1 * MiB)) /dev/urandom >"$w/pack.bs"
"$make_game" bsx-lorom $((3 * MiB)) "$w/bsx.sfc" >/dev/null || fail "make_test_game bsx-lorom"
mount_reader "$reader" "" "" --game "$w/bsx.sfc" --board bsx-lorom --pack "$w/pack.bs"
bus expect 0xC00000 "$w/pack.bs" 0 expect 0xD00000 "$w/pack.bs" 0 expect 0x808000 "$w/bsx.sfc" $((2 * MiB)) ||
    fail "the BS-X cartridge does not show its memory pack over C0-EF"
unmount_reader
echo "PASS: the BS-X cartridge shows its memory pack"
