#!/usr/bin/env bash
# Benchmarks a restore of 32 KiB of battery RAM with sfc-save through sfc-reader at a USB 2.0
# reader's rate against the floor: the byte writes of a restore written straight into CMD.CMD,
# one write of the file for each of sfc-save's batches, as the host writes a command (truncate,
# write, flush, close). Every restore writes all 32768 bytes: the RAM starts as the complement of
# the save restored, and after each round the floor writes the complement back, so no round is an
# identical restore that sends nothing. Prints what the reader moved in each round, both medians,
# their ratio and sfc-save's peak memory; fails on a round that sent fewer byte writes than the
# RAM has bytes. Uses the release tree (build/release).
#
# usage: bench/save_bench.sh [ROUNDS]   (default 5)   BENCH_RATE: the reader's MB/s (default 30)
set -eu -o pipefail

rounds=${1:-5}
rate=${BENCH_RATE:-30}
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$source_dir/build/release

[ -c /dev/fuse ] || { echo "no /dev/fuse on this machine: cannot benchmark" >&2; exit 1; }
(cd "$source_dir" && cmake --preset release >/dev/null &&
    cmake --build --preset release -j"$(nproc)" --target sfc-save sfc-reader make_test_game >/dev/null)

source "$source_dir/bench/lib.sh"

save_size=32768
"$build/tests/make_test_game" hirom 1048576 "$work/game.sfc" --save "$save_size" "$work/game.srm" \
    --title "BENCH" --map-byte 0x31
"$build/tests/make_test_game" --noise "$save_size" "$work/new.srm"
python3 -c 'import sys; open(sys.argv[2], "wb").write(bytes(b ^ 0xFF for b in open(sys.argv[1], "rb").read()))' \
    "$work/new.srm" "$work/old.srm"

# serve [SFC_READER_OPTIONS...]: the game with old.srm in its battery RAM.
serve() {
    serve_reader "$build/programs/sfc-reader" "$@" --map hirom --save "$work/old.srm" \
        --game "$work/game.sfc"
}

# restore DIR SAVE [RSS_FILE]: one sfc-save restore of SAVE in DIR (made here), its peak memory
# into RSS_FILE; fails unless sfc-save says it restored the save.
restore() {
    mkdir -p "$1"
    (cd "$1" && /usr/bin/time -f %M -o "${3:-/dev/null}" "$build/programs/sfc-save" restore "$2" \
        --drive "$work/mnt" >restore.out)
    grep -q '^Restored ' "$1/restore.out" || { echo "sfc-save did not restore $2:" >&2; cat "$1/restore.out" >&2; exit 1; }
}

# What a restore asks of the reader, logged once: new.srm over old.srm (the timed restore), then
# old.srm back over it (the floor's batches).
serve --log "$work/traffic.log"
restore "$work/probe" "$work/new.srm"
restore_lines=$(wc -l <"$work/traffic.log")
restore "$work/probe" "$work/old.srm"
unmount
head -n "$restore_lines" "$work/traffic.log" >"$work/restore.log"
tail -n +"$((restore_lines + 1))" "$work/traffic.log" >"$work/back.log"
for log in restore back; do
    [ "$(byte_writes_of "$work/$log.log")" -eq "$save_size" ] ||
        { echo "a restore did not write every byte of the RAM: $(log_traffic "$work/$log.log")" >&2; exit 1; }
done
mkdir "$work/batches"
grep -E '^write CMD\.CMD 0x0 [0-9]+ ' "$work/back.log" | awk '$4 > 512 { print $5 }' |
    split -l 1 -a 4 - "$work/batches/hex."
for hex in "$work"/batches/hex.*; do
    xxd -r -p "$hex" >"${hex/hex./batch.}"
    rm "$hex"
done

# floor: writes the batches and prints the seconds the writes took (the interpreter's start left
# out, so the floor is if anything too low).
floor() {
    python3 - "$work/mnt/CMD.CMD" "$work"/batches/batch.* <<'PY'
import os, sys, time
command = sys.argv[1]
batches = []
for name in sys.argv[2:]:
    with open(name, "rb") as f:
        batches.append(f.read())
start = time.monotonic()
for batch in batches:
    fd = os.open(command, os.O_WRONLY)
    os.ftruncate(fd, 0)
    os.write(fd, batch)
    os.fsync(fd)
    os.close(fd)
print(time.monotonic() - start)
PY
}

printf 'restore of %d bytes of battery RAM at %s MB/s, every byte changed in every round\n' "$save_size" "$rate"
echo "one restore, from the reader's log: $(log_traffic "$work/restore.log")"
echo "the floor's batches: $(ls "$work/batches" | wc -l), $(cat "$work"/batches/batch.* | wc -c) command bytes"
echo "each round as the kernel counted the reader's traffic (FUSE's own requests included):"
serve --rate "$rate"
save_times=()
floor_times=()
for round in $(seq "$rounds"); do
    before=$(reader_io)
    save_times+=("$(seconds restore "$work/run$round" "$work/new.srm" "$work/rss$round")")
    between=$(reader_io)
    floor_times+=("$(floor)")
    after=$(reader_io)
    printf 'round %d: sfc-save %.3f s (%s), floor %.3f s (%s)\n' "$round" "${save_times[-1]}" \
        "$(io_moved "$before" "$between")" "${floor_times[-1]}" "$(io_moved "$between" "$after")"
    # A byte write is a 512-byte command sector: fewer bytes sent, and some byte was not written.
    for pair in "$before $between" "$between $after"; do
        read -r taken0 _ taken1 _ <<<"$pair"
        [ "$((taken1 - taken0))" -ge "$((save_size * 512))" ] ||
            { echo "round $round sent fewer than $save_size byte writes" >&2; exit 1; }
    done
done
unmount

save=$(median "${save_times[@]}")
floor_median=$(median "${floor_times[@]}")
rss=$(sort -n "$work"/rss* | tail -1)
printf 'median of %d rounds:\n' "$rounds"
printf '  sfc-save restore  %.3f s (peak memory %d KiB)\n' "$save" "$rss"
printf '  floor             %.3f s (its byte writes written into CMD.CMD)\n' "$floor_median"
printf '  ratio             %.3f  (target <= 1.2)\n' "$(echo "$save / $floor_median" | bc -l)"
