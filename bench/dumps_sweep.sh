#!/usr/bin/env bash
# Sweeps sfc-rom's judgement of one, two and three dumps of a demo game taken through the virtual
# reader's flaky contacts (tavo-demo --flaky RATE,SEED), a seed for each dump: every status 0 is
# compared with the true game and save, and a status 0 with a wrong file is a false success.
# Prints the statuses and the false successes for each number of dumps: one dump is one read, so
# its checksum alone can let a wrong game through; two or three must never. Run on demand; uses the
# release build (cmake --preset release && cmake --build --preset release).
#
# usage: bench/dumps_sweep.sh [SEEDS [RATE [GAME]]]   (default 300, 0.0000016, lorom-1m)
# GAME is a demo game's name without "demo-": lorom-1m, lorom-1536k, hirom-3m, exhirom-6m.
set -eu -o pipefail

seeds=${1:-300}
rate=${2:-0.0000016}
game=${3:-lorom-1m}
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$source_dir/build/release
sfc_rom=$build/programs/sfc-rom
tavo_demo=$build/programs/tavo-demo
rom=$build/game/demo-$game.sfc
save=$build/game/demo-$game.srm
map=${game%%-*}
for file in "$sfc_rom" "$tavo_demo" "$rom" "$save"; do
    [ -e "$file" ] || { echo "$file is missing: build the release preset first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/dumps-sweep.XXXXXX")
# Never the DAT files of the user's data folder.
export XDG_DATA_HOME=$work/data
trap 'rm -rf "$work"' EXIT

declare -A statuses
false_successes=(0 0 0 0)
for ((seed = 1; seed <= seeds; ++seed)); do
    for k in 1 2 3; do
        (cd "$work" && "$tavo_demo" --game "$rom" --map "$map" --save "$save" \
            --flaky "$rate,$((seed * 3 + k))" >/dev/null && mv FULL_DUMP.SFC "dump$k.sfc")
    done
    for count in 1 2 3; do
        dumps=()
        for ((k = 1; k <= count; ++k)); do dumps+=("$work/dump$k.sfc"); done
        rm -rf "$work/out" && mkdir "$work/out"
        status=0
        (cd "$work/out" && "$sfc_rom" -o game.sfc "${dumps[@]}" >report.txt 2>&1) || status=$?
        key="$count,$status"
        statuses[$key]=$((${statuses[$key]:-0} + 1))
        if [ "$status" -eq 0 ] && ! { cmp -s "$rom" "$work/out/game.sfc" && cmp -s "$save" "$work/out/game.srm"; }; then
            false_successes[count]=$((false_successes[count] + 1))
            echo "false success: seed $seed, $count dump(s)"
        fi
    done
done

echo "demo-$game, --flaky $rate, $seeds seeds (dump seeds 3*SEED+1..3)"
for count in 1 2 3; do
    line="  $count dump(s):"
    for status in 0 1 2 3 4 5 6; do
        n=${statuses[$count,$status]:-0}
        [ "$n" -eq 0 ] || line+=" status $status x$n"
    done
    echo "$line; false successes (status 0, wrong game or save): ${false_successes[count]}"
done
