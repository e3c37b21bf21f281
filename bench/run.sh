#!/usr/bin/env bash
# Benchmarks the whole dump through sfc-reader against a raw unbuffered read of the same 16 MiB
# from the same mount. Builds a Release tree in build/bench first.
#
# usage: bench/run.sh [ROUNDS]   (default 40)
# The dump's image goes to a scratch directory under $TMPDIR (or /tmp); BENCH_OUT_DIR names
# another place, e.g. /dev/shm to leave the disk out of it.
set -eu -o pipefail

rounds=${1:-40}
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$source_dir/build/bench

[ -c /dev/fuse ] || { echo "no /dev/fuse on this machine: cannot benchmark" >&2; exit 1; }
cmake -S "$source_dir/bench" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target dump_bench sfc-reader >/dev/null
reader=$build/tavo/reader/sfc-reader
bench=$build/dump_bench

work=$(mktemp -d "${TMPDIR:-/tmp}/tavo-bench.XXXXXX")
reader_pid=""
cleanup() {
    fusermount3 -u "$work/mnt" 2>/dev/null || true
    [ -z "$reader_pid" ] || wait "$reader_pid" 2>/dev/null || true
    [ -z "${out:-}" ] || rm -rf "$out"
    grep -qF " $work/mnt " /proc/self/mountinfo || rm -rf --one-file-system "$work"
}
trap cleanup EXIT

mkdir "$work/mnt"
out=$(mktemp -d "${BENCH_OUT_DIR:-$work}/tavo-bench-out.XXXXXX")
"$bench" image "$work/cartridge.sfc"
"$reader" "$work/cartridge.sfc" "$work/mnt" &
reader_pid=$!
for _ in $(seq 100); do
    [ -e "$work/mnt/T-DRIVER.DMP" ] && break
    sleep 0.05
done
[ -e "$work/mnt/T-DRIVER.DMP" ] || { echo "sfc-reader did not come up" >&2; exit 1; }

echo "image written to $(df --output=fstype "$out" | tail -1) at $out"
"$bench" run "$work/mnt" "$out" "$rounds"
cmp -s "$work/cartridge.sfc" "$out/FULL_DUMP.SFC" || { echo "the dumped image differs from the cartridge" >&2; exit 1; }
echo "dumped image identical to the cartridge"
