#!/usr/bin/env bash
# Measures what the DAT library adds to an sfc-rom run: a generated Logiqx DAT of 50,000 games
# (every hash, as No-Intro writes them) around a 6 MiB ROM, read and matched; the time of that
# and the peak memory it adds, against the targets of at most 50 ms and 30 MiB. Builds a Release
# tree in build/bench first.
#
# usage: bench/dat_bench.sh [ROUNDS [GAMES]]   (default 20 rounds, 50000 games)
set -eu -o pipefail

rounds=${1:-20}
games=${2:-50000}
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$source_dir/build/bench

cmake -S "$source_dir/bench" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target dat_bench >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/dat-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

head -c 6291456 /dev/urandom >"$work/game.sfc"
"$build/dat_bench" generate "$games" "$work/games.dat" "$work/game.sfc"
echo "DAT of $games games: $(stat -c %s "$work/games.dat") bytes; ROM of 6 MiB; $rounds rounds"
# Once in a fresh process, as a run of sfc-rom reads it (its memory is all new pages then), and
# then ROUNDS times in one process for the spread; and what new memory costs on this machine.
echo "one run:"
"$build/dat_bench" load 1 "$work/game.sfc" "$work/games.dat" | grep -E 'entries|match  |load|peak' | sed 's/ (median)/         /; s/  (fastest.*; /  (/; s/ (median)/         /'
echo "$rounds rounds in one process:"
"$build/dat_bench" load "$rounds" "$work/game.sfc" "$work/games.dat" | grep -E 'load|match \('
"$build/dat_bench" touch 16
