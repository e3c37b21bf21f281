#!/usr/bin/env bash
# Reads cartridges that hold other cartridges in slots of their own (a Sufami Turbo adapter with
# zero, one or two mini-cartridges of 512 KiB and 1 MiB; BS-X cartridges of both boards with and
# without a 1 MiB memory pack) through the programs as a user runs them, under each kind of open
# bus, with clean contacts and over seeds of flaky ones: sfc-rom straight from sfc-reader, and
# sfc-rom on one and on two of tavo-demo's dumps. Judges every status 0 against the true game and
# slot files and prints a line a case with the statuses; exits 1 when any status 0 was false.
#
# usage: bench/slots_sweep.sh [SEEDS [RATE]]   default: 3 seeds of flaky contacts at 0.0003
# Builds a Release tree in build/bench first.
set -eu -o pipefail

seeds=${1:-3}
rate=${2:-0.0003}
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$source_dir/build/bench

[ -c /dev/fuse ] || { echo "no /dev/fuse on this machine: cannot sweep" >&2; exit 1; }
cmake -S "$source_dir/bench" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target sfc-reader sfc-rom tavo-demo make_test_game >/dev/null
programs=$build/tavo/programs
make_game=$(find "$build" -name make_test_game -type f -perm -u+x | head -n 1)

source "$source_dir/bench/lib.sh"

"$make_game" --mini-cartridge 1048576 "$work/1m.st"
"$make_game" --mini-cartridge 524288 "$work/512k.st"
"$make_game" --noise 1048576 "$work/pack.bs"

# BOARD:KIB:SLOT_A:SLOT_B:PACK, each slot a file of $work or "-" for empty.
cases=(
    sufami:256:-:-:- sufami:256:512k.st:-:- sufami:256:-:1m.st:- sufami:256:1m.st:512k.st:-
    sufami:256:1m.st:1m.st:- sufami:256:512k.st:512k.st:-
    bsx-lorom:3072:-:-:pack.bs bsx-lorom:3072:-:-:-
    bsx-hirom:1024:-:-:pack.bs bsx-hirom:2048:-:-:pack.bs bsx-hirom:2048:-:-:-
)

false_ones=0
# judge WHAT STATUS DIR: a status 0 with any file of DIR that differs from its truth, or a slot's
# file missing, is a false success.
judge() {
    local what=$1 status=$2 dir=$3 ending file
    [ "$status" -eq 0 ] || return 0
    for ending in .sfc -slot-a.st -slot-b.st -pack.bs; do
        file=$dir/game$ending
        if [ -n "${truth[$ending]:-}" ] && ! cmp -s "$file" "${truth[$ending]}"; then
            echo "  FALSE SUCCESS: $what ($file differs from ${truth[$ending]})"
            false_ones=$((false_ones + 1))
        elif [ -z "${truth[$ending]:-}" ] && [ -e "$file" ]; then
            echo "  FALSE SUCCESS: $what ($file written for an empty slot)"
            false_ones=$((false_ones + 1))
        fi
    done
}

# rom DIR ARGS...: sfc-rom in DIR (made), writing game.*; its status on standard output.
rom() {
    local dir=$1
    shift
    mkdir -p "$dir"
    (cd "$dir" && "$programs/sfc-rom" --no-dat -o game.sfc "$@" >out 2>&1) && echo 0 || echo $?
}

declare -A truth
for case in "${cases[@]}"; do
    IFS=: read -r board kib slot_a slot_b pack <<<"$case"
    game=$work/$board-$kib.sfc
    "$make_game" "$board" $((kib * 1024)) "$game" --seed "$kib" >/dev/null
    slots=()
    truth=([.sfc]=$game)
    [ "$slot_a" = - ] || { slots+=(--slot-a "$work/$slot_a"); truth[-slot-a.st]=$work/$slot_a; }
    [ "$slot_b" = - ] || { slots+=(--slot-b "$work/$slot_b"); truth[-slot-b.st]=$work/$slot_b; }
    [ "$pack" = - ] || { slots+=(--pack "$work/$pack"); truth[-pack.bs]=$work/$pack; }
    for open_bus in high ff 00; do
        name="$board $kib KiB A=$slot_a B=$slot_b pack=$pack $open_bus"
        dir=$work/${case//:/_}-$open_bus
        statuses=()
        for seed in clean $(seq "$seeds"); do
            flaky=()
            [ "$seed" = clean ] || flaky=(--flaky "$rate,$seed")
            serve_reader "$programs/sfc-reader" --game "$game" --board "$board" --open-bus "$open_bus" \
                "${slots[@]}" "${flaky[@]}"
            status=$(rom "$dir/direct-$seed" --drive "$work/mnt")
            unmount
            judge "$name: sfc-rom --drive ($seed)" "$status" "$dir/direct-$seed"
            statuses+=("$status")
            mkdir -p "$dir/dump-$seed"
            (cd "$dir/dump-$seed" && "$programs/tavo-demo" --game "$game" --board "$board" --open-bus "$open_bus" \
                "${slots[@]}" "${flaky[@]}" --cartridge dump.sfc >/dev/null 2>&1) || true
        done
        one=$(rom "$dir/one" ../dump-clean/dump.sfc)
        judge "$name: sfc-rom on one dump" "$one" "$dir/one"
        two=- flaky_two=-
        if [ "$seeds" -ge 2 ]; then
            two=$(rom "$dir/two" ../dump-clean/dump.sfc ../dump-1/dump.sfc)
            judge "$name: sfc-rom on two dumps" "$two" "$dir/two"
            flaky_two=$(rom "$dir/flaky-two" ../dump-1/dump.sfc ../dump-2/dump.sfc)
            judge "$name: sfc-rom on two flaky dumps" "$flaky_two" "$dir/flaky-two"
        fi
        printf '%-56s  direct %s  one dump %s  two dumps %s  two flaky dumps %s\n' "$name" "${statuses[*]}" \
            "$one" "$two" "$flaky_two"
    done
done
echo "false successes: $false_ones"
[ "$false_ones" -eq 0 ]
