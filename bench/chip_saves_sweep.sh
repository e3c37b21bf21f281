#!/usr/bin/env bash
# Sweeps sfc-save through sfc-reader's dirty contacts (--flaky RATE,SEED) over many seeds on the
# chips whose saves are more than one RAM: an SPC7110 with its clock (the RAM enabled by $4830, the
# clock selected by $4840) and a Sufami Turbo adapter with two mini-cartridges, under each open-bus
# kind. Every status 0 must have saved the exact RAM (each slot's) and the clock as the reader
# holds it, and every run must leave each register at its power-on value by the reader's log.
# Prints the statuses of each case and the false successes; exits 1 when there is one. Uses the
# release tree (build/release).
#
# usage: bench/chip_saves_sweep.sh [SEEDS] [RATE]   (default 20 seeds of 0.001)
set -eu -o pipefail

seeds=${1:-20}
rate=${2:-0.001}
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$source_dir/build/release

[ -c /dev/fuse ] || { echo "no /dev/fuse on this machine: cannot sweep" >&2; exit 1; }
(cd "$source_dir" && cmake --preset release >/dev/null &&
    cmake --build --preset release -j3 --target sfc-save sfc-reader make_test_game >/dev/null)

source "$source_dir/bench/lib.sh"
source "$source_dir/tests/support/chip_registers.sh"

"$build/tests/make_test_game" spc7110-rtc 5242880 "$work/clock.sfc" --save 8192 "$work/clock.srm" >/dev/null
# '26-12-15 09:35:07, a nibble a byte as sfc-reader takes it, and as the .rtc keeps it: two to a byte.
printf '\x07\x00\x05\x03\x09\x00\x05\x01\x02\x01\x06\x02\x02\x00\x00\x04' >"$work/clock.nibbles"
packed=0735091512260240
"$build/tests/make_test_game" sufami 262144 "$work/adapter.sfc" >/dev/null
for slot in "a,MINI ALPHA,524288,8192" "b,MINI BETA,1048576,2048"; do
    IFS=, read -r letter title rom ram <<<"$slot"
    "$build/tests/make_test_game" --mini-cartridge "$rom" "$work/mini-$letter.st" "$ram" "$title"
    "$build/tests/make_test_game" --noise "$ram" "$work/mini-$letter.srm"
done

false_successes=0

# judge NAME SEED: the files of a status 0 against the truth.
judge_clock() {
    cmp -s "$work/b.srm" "$work/clock.srm" &&
        [ "$(head -c 8 "$work/b.rtc" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = "$packed" ]
}
judge_slots() {
    cmp -s "$work/b-slot-a.srm" "$work/mini-a.srm" && cmp -s "$work/b-slot-b.srm" "$work/mini-b.srm"
}

# sweep NAME JUDGE SFC-READER-OPTIONS...
sweep() {
    local name=$1 judge=$2
    shift 2
    declare -A statuses=()
    local seed status
    for seed in $(seq "$seeds"); do
        rm -f "$work"/b*.srm "$work"/b*.rtc "$work/log"
        serve_reader "$build/programs/sfc-reader" --log "$work/log" --flaky "$rate,$seed" "$@"
        status=0
        (cd "$work" && "$build/programs/sfc-save" backup -o b.srm --drive "$work/mnt" >"$work/out" 2>&1) ||
            status=$?
        unmount
        statuses[$status]=$((${statuses[$status]:-0} + 1))
        if [ "$status" -eq 0 ] && ! "$judge"; then
            echo "FALSE SUCCESS: $name seed $seed: $(tail -2 "$work/out")"
            false_successes=$((false_successes + 1))
        fi
        # shellcheck disable=SC2046
        if ! registers_left "$work/log" $(power_on_registers spc7110-rtc) >/dev/null; then
            echo "REGISTER LEFT CHANGED: $name seed $seed (status $status)"
            false_successes=$((false_successes + 1))
        fi
    done
    local line="$name:"
    for status in $(printf '%s\n' "${!statuses[@]}" | sort -n); do
        line+=" status $status ×${statuses[$status]}"
    done
    echo "$line"
}

for open_bus in high ff 00; do
    cp "$work/clock.srm" "$work/ram.srm"
    sweep "spc7110-rtc, open bus $open_bus" judge_clock --game "$work/clock.sfc" --board spc7110-rtc \
        --save "$work/ram.srm" --rtc "$work/clock.nibbles" --open-bus $open_bus
    sweep "sufami, two slots, open bus $open_bus" judge_slots --game "$work/adapter.sfc" --board sufami \
        --slot-a "$work/mini-a.st" --slot-a-save "$work/mini-a.srm" --slot-b "$work/mini-b.st" \
        --slot-b-save "$work/mini-b.srm" --open-bus $open_bus
done
echo "$seeds seeds of --flaky $rate each: $false_successes false successes or registers left changed"
[ "$false_successes" -eq 0 ]
