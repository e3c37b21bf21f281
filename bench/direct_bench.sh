#!/usr/bin/env bash
# Benchmarks sfc-rom reading a game straight from sfc-reader at a USB 2.0 reader's rate, for the
# 1 MiB LoROM and the 6 MiB ExHiROM demo games, against others on the same reader:
#   floor     exactly the commands and DUMP.ROM reads sfc-rom made (taken from the reader's log
#             of a run), replayed raw: each read unbuffered through one descriptor, each command
#             written and flushed as a reader needs it; timed inside the replaying program;
#   with DAT  sfc-rom given a DAT whose entry is the game: its first read is the proof, and it
#             reads the ROM no second time; and its floor, the replay of that run's log;
#   two-step  tavo's whole 16 MiB dump (its own dump code, run natively against the mount, as
#             tavo runs once it has found the reader) and then sfc-rom on the dump.
# Each round times all five, taking turns at going first; prints the medians, the ratios, what
# each asked of the reader (from the reader's log of one untimed run of each) and sfc-rom's peak
# memory. Asserts nothing. Builds a Release tree in build/bench first.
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

# make_dat GAME DAT: a Logiqx DAT whose one entry is GAME (its size, CRC32, SHA-1 and SHA-256), as
# a preservation database writes it.
make_dat() {
    python3 - "$1" "$2" <<'PY'
import hashlib, sys, zlib
data = open(sys.argv[1], "rb").read()
name = sys.argv[1].rsplit("/", 1)[-1]
with open(sys.argv[2], "w") as dat:
    dat.write('<?xml version="1.0"?>\n<datafile>\n<header><name>bench</name><version>1</version></header>\n'
              f'<game name="{name}"><description>{name}</description><rom name="{name}" '
              f'size="{len(data)}" crc="{zlib.crc32(data):08x}" sha1="{hashlib.sha1(data).hexdigest()}" '
              f'sha256="{hashlib.sha256(data).hexdigest()}"/></game>\n</datafile>\n')
PY
}

# direct RSS_FILE: sfc-rom reading the reader, its peak memory (KiB) into RSS_FILE.
direct() {
    (cd "$work/direct" && /usr/bin/time -f %M -o "$1" "$sfc_rom" --drive "$work/mnt" --force -o game.sfc)
}

# with_dat RSS_FILE: the same, given the game's DAT.
with_dat() {
    (cd "$work/dat" && /usr/bin/time -f %M -o "$1" "$sfc_rom" --drive "$work/mnt" --dat "$work/game.dat" \
        --force -o game.sfc)
}

two_step() {
    (cd "$work/two-step" && "$bench" once "$work/mnt" && "$sfc_rom" --force -o game.sfc FULL_DUMP.SFC)
}

# logged NAME MAP LOG CMD...: one untimed run of CMD on a reader that logs into LOG.
logged() {
    local name=$1 map=$2 log=$3
    shift 3
    serve "$name" "$map" --log "$log"
    "$@" >/dev/null
    unmount
}

# same_game NAME DIR: fails unless DIR/game.sfc is the game.
same_game() {
    cmp -s "$games/demo-$1.sfc" "$2/game.sfc" || { echo "$1: $2 did not give back the game" >&2; exit 1; }
}

printf 'sfc-rom reading straight from sfc-reader at %s MB/s; median of %d rounds\n' "$rate" "$rounds"
for game in "lorom-1m lorom" "exhirom-6m exhirom"; do
    read -r name map <<<"$game"
    rom=$(stat -c %s "$games/demo-$name.sfc")
    rm -rf "$work/direct" "$work/dat" "$work/two-step" "$work/rss" "$work"/*.log
    mkdir -p "$work/direct" "$work/dat" "$work/two-step" "$work/rss"
    make_dat "$games/demo-$name.sfc" "$work/game.dat"

    # What each path asks of the reader, logged once (the log's own writing left out of the
    # timings); the floor replays the direct read's log.
    logged "$name" "$map" "$work/direct.log" direct "$work/rss/probe"
    logged "$name" "$map" "$work/dat.log" with_dat "$work/rss/probe"
    logged "$name" "$map" "$work/two-step.log" two_step
    for dir in direct dat two-step; do
        same_game "$name" "$work/$dir"
    done

    serve "$name" "$map" --rate "$rate"
    direct_times=() floor_times=() dat_times=() dat_floor_times=() two_step_times=()
    for round in $(seq "$rounds"); do
        for turn in 0 1 2 3 4; do
            case $(((round + turn) % 5)) in
            0) direct_times+=("$(seconds_of direct "$work/rss/$round")") ;;
            1) floor_times+=("$("$bench" replay "$work/mnt" "$work/direct.log")") ;;
            2) dat_times+=("$(seconds_of with_dat "$work/rss/dat-$round")") ;;
            3) dat_floor_times+=("$("$bench" replay "$work/mnt" "$work/dat.log")") ;;
            4) two_step_times+=("$(seconds_of two_step)") ;;
            esac
        done
    done
    unmount
    for dir in direct dat two-step; do
        same_game "$name" "$work/$dir"
    done

    direct_s=$(median "${direct_times[@]}")
    floor_s=$(median "${floor_times[@]}")
    dat_s=$(median "${dat_times[@]}")
    dat_floor_s=$(median "${dat_floor_times[@]}")
    two_step_s=$(median "${two_step_times[@]}")
    rss=$(cat "$work"/rss/[0-9]* | sort -n | tail -1)
    dat_rss=$(cat "$work"/rss/dat-* | sort -n | tail -1)
    echo
    printf '%s (%d bytes of ROM)\n' "$name" "$rom"
    printf '  sfc-rom direct      %7.3f s   %s\n' "$direct_s" "$(log_traffic "$work/direct.log")"
    printf '  floor (replay)      %7.3f s   the same   direct / floor     %.3f  (target <= 1.15)\n' \
        "$floor_s" "$(echo "$direct_s / $floor_s" | bc -l)"
    printf '  with the DAT        %7.3f s   %s\n' "$dat_s" "$(log_traffic "$work/dat.log")"
    printf '  its floor (replay)  %7.3f s   the same   with the DAT / its floor  %.3f\n' \
        "$dat_floor_s" "$(echo "$dat_s / $dat_floor_s" | bc -l)"
    printf '  tavo, then sfc-rom  %7.3f s   %s\n' "$two_step_s" "$(log_traffic "$work/two-step.log")"
    printf '  direct / two-step   %7.3f     with the DAT / two-step  %.3f  (target <= 0.12 for the 1 MiB game)\n' \
        "$(echo "$direct_s / $two_step_s" | bc -l)" "$(echo "$dat_s / $two_step_s" | bc -l)"
    printf '  sfc-rom peak memory %7.1f MiB, %.1f MiB with the DAT (target <= %.1f: the ROM + 12 MiB)\n' \
        "$(echo "$rss / 1024" | bc -l)" "$(echo "$dat_rss / 1024" | bc -l)" "$(echo "$rom / 1048576 + 12" | bc -l)"
done
