#!/usr/bin/env bash
# Benchmarks writing the 1 MiB LoROM demo game with sfc-flash onto a flash cartridge sfc-reader
# serves at a USB 2.0 reader's rate, against the floor: as many command bytes written straight
# into CMD.CMD, in writes of sfc-flash's batch size (one real batch of program cycles, sent again
# and again: at the reader's rate the bytes, not their contents, set the time). Prints both times,
# their ratio, and the bytes of commands sent for each byte of the game, for the 1 MiB part (four
# byte writes a byte) and for a part with unlock bypass (two). Uses the release tree.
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

# floor BYTES: writes BYTES of command sectors into CMD.CMD, a batch at a time, as the host writes
# a command (truncate, write, flush, close).
floor() {
    python3 - "$work/mnt/CMD.CMD" "$work/batch" "$1" <<'PY'
import os, sys
command, batch, total = sys.argv[1], open(sys.argv[2], "rb").read(), int(sys.argv[3])
sent = 0
while sent < total:
    part = batch[: min(len(batch), total - sent)]
    fd = os.open(command, os.O_WRONLY)
    os.ftruncate(fd, 0)
    os.write(fd, part)
    os.fsync(fd)
    os.close(fd)
    sent += len(part)
PY
}

write_game() {
    (cd "$work" && "$build/programs/sfc-flash" write "$game" --drive "$work/mnt" >"$work/flash.out")
}

serve_reader "$build/programs/sfc-reader" --flash-cart 1M --map lorom --rate "$rate"
flash_seconds=$(seconds write_game)
unmount
serve_reader "$build/programs/sfc-reader" --flash-cart 1M --map lorom --rate "$rate"
floor_seconds=$(seconds floor "$plain")
unmount

printf 'sfc-flash write of the 1 MiB demo game at %s MB/s: %.1f s (%s of its %s bytes programmed)\n' \
    "$rate" "$flash_seconds" "$programmed" "$size"
printf 'floor, its %s command bytes straight into CMD.CMD: %.1f s; sfc-flash takes %.2f times that\n' \
    "$plain" "$floor_seconds" "$(echo "$flash_seconds / $floor_seconds" | bc -l)"
printf 'command bytes per ROM byte: %.0f with plain program (this part), %.0f with unlock bypass\n' \
    "$(echo "$plain / $size" | bc -l)" "$(echo "$bypass / $size" | bc -l)"
