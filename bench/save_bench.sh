#!/usr/bin/env bash
# Benchmarks a restore of 32 KiB of battery RAM with sfc-save through sfc-reader at a USB 2.0
# reader's rate against the floor: the same command bytes written straight into CMD.CMD, one
# write of the file for each of sfc-save's batches, as the host writes a command (truncate, write,
# flush, close). Uses the release tree (build/release); prints both times, their ratio and
# sfc-save's peak memory.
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

"$build/tests/make_test_game" hirom 1048576 "$work/game.sfc" --save 32768 "$work/game.srm" \
    --title "BENCH" --map-byte 0x31
"$build/tests/make_test_game" --noise 32768 "$work/new.srm"

# serve [SFC_READER_OPTIONS...]
serve() {
    serve_reader "$build/programs/sfc-reader" "$@" --map hirom --save "$work/game.srm" \
        --game "$work/game.sfc"
}

# The command bytes of one restore, batch by batch, from the reader's log of it.
serve --log "$work/traffic.log"
mkdir "$work/probe"
(cd "$work/probe" && "$build/programs/sfc-save" restore ../new.srm --drive "$work/mnt" >/dev/null)
unmount
mkdir "$work/batches"
grep -E '^write CMD\.CMD 0x0 [0-9]+ ' "$work/traffic.log" | awk '$4 > 512 { print $5 }' |
    split -l 1 -a 4 - "$work/batches/hex."
for hex in "$work"/batches/hex.*; do
    xxd -r -p "$hex" >"${hex/hex./batch.}"
    rm "$hex"
done
echo "one restore: $(ls "$work/batches" | wc -l) batches, $(cat "$work"/batches/batch.* | wc -c) command bytes"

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

# restore RSS_FILE: one sfc-save restore in the current directory, its peak memory into RSS_FILE.
restore() {
    /usr/bin/time -f %M -o "$1" "$build/programs/sfc-save" restore ../new.srm --drive "$work/mnt" >/dev/null
}

serve --rate "$rate"
save_times=()
floor_times=()
for round in $(seq "$rounds"); do
    mkdir "$work/run$round"
    save_times+=("$(cd "$work/run$round" && seconds restore "$work/rss$round")")
    floor_times+=("$(floor)")
    echo "round $round: sfc-save ${save_times[-1]} s, floor ${floor_times[-1]} s"
done
unmount

median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
save=$(median "${save_times[@]}")
floor_median=$(median "${floor_times[@]}")
rss=$(sort -n "$work"/rss* | tail -1)
printf 'restore of 32 KiB at %s MB/s, median of %d rounds:\n' "$rate" "$rounds"
printf '  sfc-save restore  %.3f s (peak memory %d KiB)\n' "$save" "$rss"
printf '  floor             %.3f s (the same command bytes written into CMD.CMD)\n' "$floor_median"
printf '  ratio             %.3f\n' "$(echo "$save / $floor_median" | bc -l)"
