#!/usr/bin/env bash
# Benchmarks the whole dump through sfc-reader against a raw unbuffered read of the same 16 MiB
# from the same mount, twice: with the reader at memory speed, and with it moving data at the
# rate of a real USB 2.0 reader. Builds a Release tree in build/bench first.
#
# usage: bench/run.sh [ROUNDS [RATE_ROUNDS]]   (default 40 at memory speed, 10 at the rate)
# BENCH_RATE is the reader's rate in MB/s (default 30). The dump's image goes to a scratch
# directory under $TMPDIR (or /tmp); BENCH_OUT_DIR names another place, e.g. /dev/shm to leave
# the disk out of it.
set -eu -o pipefail

rounds=${1:-40}
rate_rounds=${2:-10}
rate=${BENCH_RATE:-30}
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$source_dir/build/bench

[ -c /dev/fuse ] || { echo "no /dev/fuse on this machine: cannot benchmark" >&2; exit 1; }
cmake -S "$source_dir/bench" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target dump_bench sfc-reader tavo-demo >/dev/null
reader=$build/tavo/programs/sfc-reader
bench=$build/dump_bench
demo=$build/tavo/programs/tavo-demo

source "$source_dir/bench/lib.sh"
out=$(mktemp -d "${BENCH_OUT_DIR:-$work}/tavo-bench-out.XXXXXX")
bench_out=$out
"$demo" --cartridge "$work/cartridge.sfc" >/dev/null

# measure ROUNDS [SFC_READER_OPTIONS...]: serves the cartridge, times ROUNDS rounds, checks the image.
measure() {
    local count=$1
    shift
    serve_reader "$reader" "$@" "$work/cartridge.sfc"
    "$bench" run "$work/mnt" "$out" "$count"
    unmount
    cmp -s "$work/cartridge.sfc" "$out/FULL_DUMP.SFC" || { echo "the dumped image differs from the cartridge" >&2; exit 1; }
    echo "dumped image identical to the cartridge"
}

# What one dump asks of the reader, from the reader's log of an untimed dump.
serve_reader "$reader" --log "$work/traffic.log" "$work/cartridge.sfc"
(cd "$out" && "$bench" once "$work/mnt" >/dev/null)
unmount
echo "one dump, from the reader's log: $(log_traffic "$work/traffic.log")"
echo "image written to $(df --output=fstype "$out" | tail -1) at $out"
echo
echo "== sfc-reader at memory speed =="
echo "The raw read takes a few milliseconds here, so the ratio shows the dump's fixed costs rather"
echo "than the reader: writing the 16 MiB image ('writing the image'), and opening and closing"
echo "DUMP.ROM for each 64 KiB read ('one open per read' against the raw read), which the tool's"
echo "file primitives do by design."
measure "$rounds"
echo
echo "== sfc-reader at $rate MB/s, as a USB 2.0 reader =="
measure "$rate_rounds" --rate "$rate"
