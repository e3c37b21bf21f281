#!/usr/bin/env bash
# Benchmarks writing the 1 MiB LoROM demo game with sfc-flash onto a flash cartridge sfc-reader
# serves at a USB 2.0 reader's rate, against the floor: what no writer can skip, at the same rate.
#   erase     the part's busy time for each sector sfc-flash erased (the model's sector erase; the
#             part ignores every write meanwhile, so the waits add up);
#   program   as many command bytes written straight into CMD.CMD, in writes of sfc-flash's batch
#             size (one real batch of program cycles, sent again and again: at the reader's rate
#             the bytes, not their contents, set the time);
#   verify    the game read back twice (two reads compared), raw from DUMP.ROM in 64 KiB reads.
# Prints both times, their ratio, what the reader moved for each (the kernel's count: the write's
# log would be 4 GB of hex; the exact traffic of a 64 KiB write beside), and the bytes of commands
# sent for each byte of the game, for the 1 MiB part (four byte writes a byte) and for a part with
# unlock bypass (two). Uses the release tree.
#
# usage: bench/flash_bench.sh   BENCH_RATE: the reader's MB/s (default 30)
set -eu -o pipefail

rate=${BENCH_RATE:-30}
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$source_dir/build/release
game=$build/game/demo-lorom-1m.sfc

[ -c /dev/fuse ] || { echo "no /dev/fuse on this machine: cannot benchmark" >&2; exit 1; }
(cd "$source_dir" && cmake --preset release >/dev/null &&
    cmake --build --preset release -j3 --target sfc-flash sfc-reader make_test_game demo_games >/dev/null)
[ -f "$game" ] || { echo "no demo games (ca65/ld65, package cc65): cannot benchmark" >&2; exit 1; }

source "$source_dir/bench/lib.sh"

# One full batch of program cycles, from the reader's log of a small write.
"$build/tests/make_test_game" lorom 65536 "$work/small.sfc" --title "BENCH" --map-byte 0x20
serve_reader "$build/programs/sfc-reader" --flash-cart 1M --map lorom --log "$work/traffic.log"
(cd "$work" && "$build/programs/sfc-flash" write small.sfc --drive "$work/mnt" >/dev/null)
unmount
awk '$1 == "write" && $2 == "CMD.CMD" && $4 == 131072 { print $5; exit }' "$work/traffic.log" |
    xxd -r -p >"$work/batch"
[ "$(stat -c %s "$work/batch")" -eq 131072 ] || { echo "no full batch in the reader's log" >&2; exit 1; }

# The game's command bytes: four sectors of 512 bytes for each byte that is not 0xFF, two with
# unlock bypass.
programmed=$(python3 -c 'import sys; print(sum(b != 0xFF for b in open(sys.argv[1], "rb").read()))' "$game")
size=$(stat -c %s "$game")
plain=$((programmed * 4 * 512))
bypass=$((programmed * 2 * 512))

# The part's sector erase time, as the reader models it.
erase_ms=$(sed -nE 's/^ *uint32_t sector_erase_ms = ([0-9]+);.*/\1/p' "$source_dir/reader/model.h")
[ -n "$erase_ms" ] || { echo "no sector erase time in reader/model.h" >&2; exit 1; }

# floor BYTES SIZE: writes BYTES of command sectors into CMD.CMD, a batch at a time, as the host
# writes a command (truncate, write, flush, close), then reads the first SIZE bytes of DUMP.ROM
# twice, raw.
floor() {
    python3 - "$work/mnt" "$work/batch" "$1" "$2" <<'PY'
import mmap, os, sys
mount, batch, total, size = sys.argv[1], open(sys.argv[2], "rb").read(), int(sys.argv[3]), int(sys.argv[4])
sent = 0
while sent < total:
    part = batch[: min(len(batch), total - sent)]
    fd = os.open(mount + "/CMD.CMD", os.O_WRONLY)
    os.ftruncate(fd, 0)
    os.write(fd, part)
    os.fsync(fd)
    os.close(fd)
    sent += len(part)
chunk = 65536
buffer = mmap.mmap(-1, chunk)   # page-aligned, as O_DIRECT wants it
fd = os.open(mount + "/DUMP.ROM", os.O_RDONLY | os.O_DIRECT)
for _ in range(2):
    for offset in range(0, size, chunk):
        os.preadv(fd, [buffer], offset)
os.close(fd)
PY
}

write_game() {
    (cd "$work" && "$build/programs/sfc-flash" write "$game" --drive "$work/mnt" >"$work/flash.out")
}

serve_reader "$build/programs/sfc-reader" --flash-cart 1M --map lorom --rate "$rate"
before=$(reader_io)
flash_seconds=$(seconds write_game)
flash_moved=$(io_moved "$before" "$(reader_io)")
unmount
erased=$(sed -nE 's/^Erasing ([0-9]+) sectors?$/\1/p' "$work/flash.out")
[ -n "$erased" ] || { echo "sfc-flash did not say how many sectors it erased" >&2; exit 1; }
erase_seconds=$(echo "$erased * $erase_ms / 1000" | bc -l)
serve_reader "$build/programs/sfc-reader" --flash-cart 1M --map lorom --rate "$rate"
before=$(reader_io)
transfer_seconds=$(seconds floor "$plain" "$size")
floor_moved=$(io_moved "$before" "$(reader_io)")
unmount
floor_seconds=$(echo "$erase_seconds + $transfer_seconds" | bc -l)

printf 'sfc-flash write of the 1 MiB demo game at %s MB/s: %.1f s (%s of its %s bytes programmed; %s)\n' \
    "$rate" "$flash_seconds" "$programmed" "$size" "$flash_moved"
printf 'floor %.1f s: %d sector erases of %d ms (%.1f s), then its %s command bytes (%d commands) straight\n' \
    "$floor_seconds" "$erased" "$erase_ms" "$erase_seconds" "$plain" "$((plain / 512))"
printf '  into CMD.CMD and the game read back twice, %.1f s (%s)\n' "$transfer_seconds" "$floor_moved"
printf 'sfc-flash takes %.3f times the floor (target <= 1.10)\n' "$(echo "$flash_seconds / $floor_seconds" | bc -l)"
echo "the 64 KiB write the batch came from, from the reader's log: $(log_traffic "$work/traffic.log")"
printf 'command bytes per ROM byte: %.0f with plain program (this part), %.0f with unlock bypass\n' \
    "$(echo "$plain / $size" | bc -l)" "$(echo "$bypass / $size" | bc -l)"
