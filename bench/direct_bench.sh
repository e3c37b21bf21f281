#!/usr/bin/env bash
# Benchmarks sfc-rom reading a game straight from sfc-reader at a USB 2.0 reader's rate, for the
# 1 MiB LoROM and the 6 MiB ExHiROM demo games, against two others on the same reader:
#   floor     exactly the commands and DUMP.ROM reads sfc-rom made (taken from the reader's log
#             of a run), replayed raw: each read unbuffered through one descriptor, each command
#             written and flushed as a reader needs it; timed inside the replaying program;
#   two-step  tavo's whole 16 MiB dump (its own dump code, run natively against the mount, as
#             tavo runs once it has found the reader) and then sfc-rom on the dump.
# Each round times all three, taking turns at going first; prints the medians, the ratios and
# sfc-rom's peak memory. Asserts nothing. Builds a Release tree in build/bench first.
#
# usage: bench/direct_bench.sh [ROUNDS]   (default 5)   BENCH_RATE: the reader's MB/s (default 30)
set -eu -o pipefail

rounds=${1:-5}
rate=${BENCH_RATE:-30}
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$source_dir/build/bench

[ -c /dev/fuse ] || { echo "no /dev/fuse on this machine: cannot benchmark" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed for the peak memory" >&2; exit 1; }
cmake -S "$source_dir/bench" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target dump_bench sfc-reader sfc-rom demo_games >/dev/null
reader=$build/tavo/programs/sfc-reader
sfc_rom=$build/tavo/programs/sfc-rom
bench=$build/dump_bench
games=$build/tavo/game
[ -f "$games/demo-lorom-1m.sfc" ] || { echo "the demo games were not built (ca65/ld65, package cc65)" >&2; exit 1; }

source "$source_dir/bench/lib.sh"

# serve NAME MAP [OPTIONS...]
serve() {
    local name=$1 map=$2
    shift 2
    serve_reader "$reader" --game "$games/demo-$name.sfc" --map "$map" --save "$games/demo-$name.srm" "$@"
}

seconds_of() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo "scale=6; ($end - $start) / 1000000000" | bc -l
}

# direct RSS_FILE: sfc-rom reading the reader, its peak memory (KiB) into RSS_FILE.
direct() {
    (cd "$work/direct" && /usr/bin/time -f %M -o "$1" "$sfc_rom" --drive "$work/mnt" --force -o game.sfc)
}

two_step() {
    (cd "$work/two-step" && "$bench" once "$work/mnt" && "$sfc_rom" --force -o game.sfc FULL_DUMP.SFC)
}

median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

printf 'sfc-rom reading straight from sfc-reader at %s MB/s; median of %d rounds\n' "$rate" "$rounds"
for game in "lorom-1m lorom" "exhirom-6m exhirom"; do
    read -r name map <<<"$game"
    rom=$(stat -c %s "$games/demo-$name.sfc")
    rm -rf "$work/direct" "$work/two-step" "$work/rss" "$work/traffic.log"
    mkdir -p "$work/direct" "$work/two-step" "$work/rss"

    # What sfc-rom asks of the reader, logged once (the log's own writing left out of the timings).
    serve "$name" "$map" --log "$work/traffic.log"
    direct "$work/rss/probe" >/dev/null
    unmount
    cmp -s "$games/demo-$name.sfc" "$work/direct/game.sfc" || { echo "$name: sfc-rom did not give back the game" >&2; exit 1; }
    served=$(awk '$1 == "read" && $2 == "DUMP.ROM" { sum += $4; n++ } END { printf "%d bytes in %d reads", sum, n }' "$work/traffic.log")
    commands=$(grep -c '^write CMD\.CMD ' "$work/traffic.log" || true)

    serve "$name" "$map" --rate "$rate"
    direct_times=() floor_times=() two_step_times=()
    for round in $(seq "$rounds"); do
        for turn in 0 1 2; do
            case $(((round + turn) % 3)) in
            0) direct_times+=("$(seconds_of direct "$work/rss/$round")") ;;
            1) floor_times+=("$("$bench" replay "$work/mnt" "$work/traffic.log")") ;;
            2) two_step_times+=("$(seconds_of two_step)") ;;
            esac
        done
    done
    unmount
    cmp -s "$games/demo-$name.sfc" "$work/two-step/game.sfc" || { echo "$name: the two-step path did not give back the game" >&2; exit 1; }

    direct_s=$(median "${direct_times[@]}")
    floor_s=$(median "${floor_times[@]}")
    two_step_s=$(median "${two_step_times[@]}")
    rss=$(cat "$work"/rss/* | sort -n | tail -1)
    echo
    printf '%s (%d bytes of ROM): the reader served %s, %s commands\n' "$name" "$rom" "$served" "$commands"
    printf '  sfc-rom direct      %7.3f s\n' "$direct_s"
    printf '  floor (replay)      %7.3f s   direct / floor     %.3f  (target <= 1.15)\n' "$floor_s" \
        "$(echo "$direct_s / $floor_s" | bc -l)"
    printf '  tavo, then sfc-rom  %7.3f s   direct / two-step  %.3f  (target <= 0.12 for the 1 MiB game)\n' \
        "$two_step_s" "$(echo "$direct_s / $two_step_s" | bc -l)"
    printf '  sfc-rom peak memory %7.1f MiB (target <= %.1f: the ROM + 12 MiB)\n' "$(echo "$rss / 1024" | bc -l)" \
        "$(echo "$rom / 1048576 + 12" | bc -l)"
done
