#!/usr/bin/env bash
# Measures what the DAT library adds to an sfc-rom run: a generated Logiqx DAT of 50,000 games
# (every hash, as No-Intro writes them) around a 6 MiB ROM, read and matched; the time of that
# and the peak memory it adds, against the targets of at most 50 ms and 30 MiB. First the library
# alone, then whole runs of sfc-rom on the game's 16 MiB dump with the DAT and without, taking
# turns. Builds a Release tree in build/bench first.
#
# usage: bench/dat_bench.sh [ROUNDS [GAMES]]   (default 20 rounds, 50000 games)
set -eu -o pipefail

rounds=${1:-20}
games=${2:-50000}
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$source_dir/build/bench

cmake -S "$source_dir/bench" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target dat_bench sfc-rom make_test_game tavo-demo >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/dat-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Never the DAT files of the user's data folder.
export XDG_DATA_HOME=$work/data
"$build/tavo/tests/make_test_game" exhirom 6291456 "$work/game.sfc" --title "BENCH DAT" >/dev/null
"$build/tavo/programs/tavo-demo" --game "$work/game.sfc" --map exhirom --cartridge "$work/dump.sfc" >/dev/null
"$build/dat_bench" generate "$games" "$work/games.dat" "$work/game.sfc"
echo "DAT of $games games: $(stat -c %s "$work/games.dat") bytes; ROM of 6 MiB; $rounds rounds"
# Once in a fresh process, as a run of sfc-rom reads it (its memory is all new pages then), and
# then ROUNDS times in one process for the spread; and what new memory costs on this machine.
echo "one run:"
"$build/dat_bench" load 1 "$work/game.sfc" "$work/games.dat" | grep -E 'entries|match  |load|peak' | sed 's/ (median)/         /; s/  (fastest.*; /  (/; s/ (median)/         /'
echo "one run, keeping only what can answer for the ROM:"
"$build/dat_bench" load-for-rom 1 "$work/game.sfc" "$work/games.dat" | grep -E 'load|peak' | sed 's/ (median)/         /; s/  (fastest.*; /  (/; s/ (median)/         /'
echo "$rounds rounds in one process:"
"$build/dat_bench" load "$rounds" "$work/game.sfc" "$work/games.dat" | grep -E 'load|match \('
echo "$rounds rounds in one process, keeping only what can answer for the ROM:"
"$build/dat_bench" load-for-rom "$rounds" "$work/game.sfc" "$work/games.dat" | grep -E 'load|match \(|peak'
"$build/dat_bench" touch 16

# Whole runs: the median of each, and what the DAT adds.
sfc_rom=$build/tavo/programs/sfc-rom
run_with() { "$sfc_rom" --force -o "$work/out.sfc" --dat "$work/games.dat" "$work/dump.sfc" >/dev/null; }
run_without() { "$sfc_rom" --force -o "$work/out.sfc" --no-dat "$work/dump.sfc" >/dev/null; }
micros() {
    local start end
    start=$(date +%s%N)
    "$@"
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}
median_ms() {
    sort -n | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m / 1000 }'
}
run_with && run_without
cmp -s "$work/game.sfc" "$work/out.sfc" || { echo "sfc-rom did not give back the game" >&2; exit 1; }
"$sfc_rom" --force -o "$work/out.sfc" --dat "$work/games.dat" "$work/dump.sfc" | grep -q "The Bench Game" ||
    { echo "sfc-rom did not find the game in the DAT" >&2; exit 1; }
: >"$work/with.times"
: >"$work/without.times"
for ((round = 0; round < rounds; ++round)); do
    if ((round % 2)); then
        micros run_without >>"$work/without.times"
        micros run_with >>"$work/with.times"
    else
        micros run_with >>"$work/with.times"
        micros run_without >>"$work/without.times"
    fi
done
with=$(median_ms <"$work/with.times")
without=$(median_ms <"$work/without.times")
echo "sfc-rom on the 16 MiB dump, median of $rounds runs: $without ms without the DAT, $with ms with it:" \
    "the DAT adds $(awk -v a="$with" -v b="$without" 'BEGIN { printf "%.1f", a - b }') ms (target <= 50)"
if [ -x /usr/bin/time ]; then
    peak_with=$(/usr/bin/time -f %M "$sfc_rom" --force -o "$work/out.sfc" --dat "$work/games.dat" "$work/dump.sfc" 2>&1 >/dev/null | tail -1)
    peak_without=$(/usr/bin/time -f %M "$sfc_rom" --force -o "$work/out.sfc" --no-dat "$work/dump.sfc" 2>&1 >/dev/null | tail -1)
    echo "sfc-rom peak memory: $((peak_without / 1024)) MiB without, $((peak_with / 1024)) MiB with the DAT:" \
        "it adds $(((peak_with - peak_without) / 1024)) MiB (target <= 30)"
fi
