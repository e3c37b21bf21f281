#!/usr/bin/env bash
# The cost of sfc-rom's read straight from sfc-reader as the game grows: for games of 512 KiB
# (LoROM, made by make_test_game), 1 MiB (LoROM), 3 MiB (HiROM) and 6 MiB (ExHiROM, the largest
# size any board family holds; the demo games), the median time of ROUNDS reads at a USB 2.0
# reader's rate, sfc-rom's peak memory, and what the read asked of the reader (from its log of one
# untimed read); then the straight lines through them: seconds and peak memory against the ROM's
# size. Asserts nothing. Builds a Release tree in build/bench first.
#
# usage: bench/direct_scale.sh [ROUNDS]   (default 5)   BENCH_RATE: the reader's MB/s (default 30)
set -eu -o pipefail

rounds=${1:-5}
rate=${BENCH_RATE:-30}
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$source_dir/build/bench

[ -c /dev/fuse ] || { echo "no /dev/fuse on this machine: cannot benchmark" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed for the peak memory" >&2; exit 1; }
cmake -S "$source_dir/bench" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target sfc-reader sfc-rom demo_games make_test_game >/dev/null
reader=$build/tavo/programs/sfc-reader
sfc_rom=$build/tavo/programs/sfc-rom
games=$build/tavo/game
[ -f "$games/demo-lorom-1m.sfc" ] || { echo "the demo games were not built (ca65/ld65, package cc65)" >&2; exit 1; }

source "$source_dir/bench/lib.sh"

"$build/tavo/tests/make_test_game" lorom 524288 "$work/game-512k.sfc" --save 8192 "$work/game-512k.srm" \
    --title "BENCH 512K" --map-byte 0x20
cases=("$work/game-512k lorom" "$games/demo-lorom-1m lorom" "$games/demo-hirom-3m hirom"
    "$games/demo-exhirom-6m exhirom")

# read_game RSS_FILE: one read into $work/out, its peak memory (KiB) into RSS_FILE.
read_game() {
    (cd "$work/out" && /usr/bin/time -f %M -o "$1" "$sfc_rom" --drive "$work/mnt" --force -o game.sfc >/dev/null)
}

printf 'sfc-rom reading straight from sfc-reader at %s MB/s; median of %d rounds\n\n' "$rate" "$rounds"
printf '%9s  %8s  %10s  %s\n' "ROM KiB" "seconds" "peak MiB" "what the read asked of the reader"
points=()
for game in "${cases[@]}"; do
    read -r path map <<<"$game"
    rom=$(stat -c %s "$path.sfc")
    rm -rf "$work/out" "$work/rss" "$work/traffic.log"
    mkdir -p "$work/out" "$work/rss"
    serve_reader "$reader" --game "$path.sfc" --map "$map" --save "$path.srm" --log "$work/traffic.log"
    read_game "$work/rss/probe"
    unmount
    cmp -s "$path.sfc" "$work/out/game.sfc" || { echo "$path.sfc: sfc-rom did not give back the game" >&2; exit 1; }

    serve_reader "$reader" --game "$path.sfc" --map "$map" --save "$path.srm" --rate "$rate"
    times=()
    for round in $(seq "$rounds"); do
        times+=("$(seconds read_game "$work/rss/$round")")
    done
    unmount
    seconds_median=$(median "${times[@]}")
    rss=$(cat "$work"/rss/[0-9]* | sort -n | tail -1)
    printf '%9d  %8.3f  %10.1f  %s\n' "$((rom / 1024))" "$seconds_median" "$(echo "$rss / 1024" | bc -l)" \
        "$(log_traffic "$work/traffic.log")"
    points+=("$(echo "$rom / 1048576" | bc -l) $seconds_median $(echo "$rss / 1024" | bc -l)")
done

# Least squares through the points: y = a + b x, for seconds and for peak memory.
printf '%s\n' "${points[@]}" | awk '
    { n++; x = $1; sx += x; sxx += x * x; st += $2; sxt += x * $2; sm += $3; sxm += x * $3 }
    END {
        bt = (n * sxt - sx * st) / (n * sxx - sx * sx); at = (st - bt * sx) / n
        bm = (n * sxm - sx * sm) / (n * sxx - sx * sx); am = (sm - bm * sx) / n
        printf "\nthe line: %.3f s + %.3f s a MiB of ROM; peak memory %.1f MiB + %.2f MiB a MiB of ROM\n", at, bt, am, bm
    }'
