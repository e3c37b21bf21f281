#!/usr/bin/env bash
# Runs a fuzz target for a short while: the ROM layer's from a seed with a plausible header, or
# another from the seeds in SEEDS_DIR and the words in DICTIONARY. Skipped where clang is
# missing; the targets themselves come from scripts/test.sh (build/fuzz).
#
# usage: run_fuzz.sh FUZZ_TARGET SECONDS [SEEDS_DIR DICTIONARY]
set -u -o pipefail

fuzz=${1:-}
seconds=${2:-25}
seeds=${3:-}
dictionary=${4:-}
if [ ! -x "$fuzz" ]; then
    if ! command -v clang++ >/dev/null; then
        echo "SKIP: clang is not installed, so the fuzz target cannot be built"
        exit 77
    fi
    echo "FAIL: $fuzz does not exist: build it with scripts/test.sh (a clang tree in build/fuzz)" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/$(basename "$fuzz").XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
words=()
if [ -n "$seeds" ]; then
    cp "$seeds"/* "$work/corpus/"
    words=(-dict="$dictionary")
else
    # Title, HiROM map byte, ROM+RAM+battery, 1 MiB, 8 KiB, North America, developer, version,
    # complement 0xFFFF and checksum 0x0000; then the vectors, the reset vector at 0x8000.
    {
        printf 'FUZZ SEED            \x21\x02\x0a\x03\x01\x01\x00\xff\xff\x00\x00'
        head -c 28 /dev/zero
        printf '\x00\x80\x00\x00'
    } >"$work/corpus/seed"
fi

# -use_value_profile helps it past the header's comparisons; leaks and slow inputs are faults too.
"$fuzz" -max_total_time="$seconds" -use_value_profile=1 -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/" "${words[@]}" "$work/corpus" 2>"$work/log"
status=$?
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ *DONE)' "$work/log"
if [ "$status" -ne 0 ]; then
    tail -60 "$work/log" >&2
    for crash in "$work"/crash-* "$work"/leak-* "$work"/timeout-*; do
        [ -e "$crash" ] && { echo "input:" >&2; od -An -tx1 "$crash" | head -8 >&2; }
    done
    echo "FAIL: the fuzz target found a fault" >&2
    exit 1
fi
echo "PASS: $seconds s of fuzzing found no fault"
