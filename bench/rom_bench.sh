#!/usr/bin/env bash
# Benchmarks sfc-rom on a 16 MiB dump against sha256sum of the same file, in one run: each round
# times both (taking turns at going first), and the medians, their ratio and sfc-rom's peak
# memory are printed. Builds a Release tree in build/bench-rom first.
#
# usage: bench/rom_bench.sh [ROUNDS]   (default 30)
# The dump is of a 6 MiB ExHiROM game with 8 KiB of battery RAM, the most work a dump asks for:
# every map weighed over the whole bus, 6 MiB extracted, hashed and written. sfc-rom writes into
# a scratch directory under $TMPDIR (or /tmp); BENCH_OUT_DIR names another place, e.g. /dev/shm
# to leave the disk out of it.
set -eu -o pipefail

rounds=${1:-30}
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$source_dir/build/bench-rom

cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVO_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target sfc-rom make_test_game tavo-demo >/dev/null
sfc_rom=$build/programs/sfc-rom

work=$(mktemp -d "${TMPDIR:-/tmp}/sfc-rom-bench.XXXXXX")
# Never the DAT files of the user's data folder.
export XDG_DATA_HOME=$work/data
out=$(mktemp -d "${BENCH_OUT_DIR:-$work}/sfc-rom-bench-out.XXXXXX")
trap 'rm -rf "$work" "$out"' EXIT

"$build/tests/make_test_game" exhirom 6291456 "$work/game.sfc" --save 8192 "$work/game.srm" \
    --title "BENCH EXHIROM" --map-byte 0x35
"$build/programs/tavo-demo" --game "$work/game.sfc" --map exhirom --save "$work/game.srm" \
    --cartridge "$work/dump.sfc" >/dev/null

run_sfc_rom() {
    "$sfc_rom" --force -o "$out/game.sfc" "$work/dump.sfc" >/dev/null
}
run_sha256sum() {
    sha256sum "$work/dump.sfc" >/dev/null
}

source "$source_dir/bench/turns.sh"

run_sfc_rom && run_sha256sum   # the dump into the page cache; the programs' pages too
cmp -s "$work/game.sfc" "$out/game.sfc" || { echo "sfc-rom did not give back the game" >&2; exit 1; }
take_turns "$rounds" "$work/sfc-rom.times" run_sfc_rom "$work/sha256sum.times" run_sha256sum

ours=$(median_ms <"$work/sfc-rom.times")
theirs=$(median_ms <"$work/sha256sum.times")
echo "sfc-rom written to $(df --output=fstype "$out" | tail -1) at $out"
echo "median of $rounds rounds: sfc-rom $ours ms, sha256sum $theirs ms, ratio $(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }') (target 1.5)"
if [ -x /usr/bin/time ]; then
    peak=$(/usr/bin/time -f %M "$sfc_rom" --force -o "$out/game.sfc" "$work/dump.sfc" 2>&1 >/dev/null | tail -1)
    echo "sfc-rom peak memory: $((peak / 1024)) MiB (target 40 MiB)"
else
    echo "sfc-rom peak memory: not measured (GNU time is not installed)"
fi
