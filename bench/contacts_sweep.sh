#!/usr/bin/env bash
# Sweeps seeds of the virtual reader's dirty contacts under sfc-rom --drive and tallies what the
# report makes of them: the statuses, every status 0 whose ROM is not the game's (a false
# success), the real size found, and the address lines named. Asserts nothing.
#
# usage: bench/contacts_sweep.sh GAME MAP SEEDS CONTACT_OPTION...
#   e.g. bench/contacts_sweep.sh exhirom-6m exhirom 40 --flaky 0.001
#        bench/contacts_sweep.sh lorom-1m lorom 40 --flaky-address 3,0.001
# Each seed is appended to the last option's value (",SEED"). Uses the release build
# (cmake --preset release && cmake --build --preset release).
set -eu -o pipefail

[ $# -ge 5 ] || { echo "usage: $0 GAME MAP SEEDS CONTACT_OPTION VALUE..." >&2; exit 1; }
game=$1 map=$2 seeds=$3
shift 3
options=("$@")
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$source_dir/build/release
reader=$build/programs/sfc-reader
sfc_rom=$build/programs/sfc-rom
rom=$build/game/demo-$game.sfc
[ -c /dev/fuse ] || { echo "no /dev/fuse on this machine: cannot sweep" >&2; exit 1; }
[ -x "$reader" ] && [ -x "$sfc_rom" ] && [ -f "$rom" ] || { echo "build the release tree first" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed to read the JSON reports" >&2; exit 1; }

source "$source_dir/bench/lib.sh"
truth=$(python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$rom")
size=$(stat -c %s "$rom")
last=$((${#options[@]} - 1))

for seed in $(seq 1 "$seeds"); do
    seeded=("${options[@]}")
    seeded[last]="${options[last]},$seed"
    serve_reader "$reader" --game "$rom" --map "$map" "${seeded[@]}"
    status=0
    (cd "$work" && "$sfc_rom" --drive "$work/mnt" --json --force -o "$work/out.sfc" >"$work/report.json" \
        2>/dev/null) || status=$?
    unmount
    python3 - "$work/report.json" "$status" "$truth" "$size" <<'EOF'
import json, sys
status, truth, size = int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
try:
    report = json.loads(open(sys.argv[1], encoding="utf-8").read())
except ValueError:
    report = {}
read = report.get("read", {})
lines = lambda key: "+".join(line["line"] for line in read.get(key, [])) or "-"
print(status, "false-success" if status == 0 and report.get("crc32") != truth else "-",
      "size-ok" if report.get("rom_size", size) == size else "size-%s" % report.get("rom_size"),
      "wrong:" + lines("address_lines_wrong_address"), "high:" + lines("address_lines_high"),
      "low:" + lines("address_lines_low"))
EOF
    rm -f "$work/out.sfc" "$work/out.srm" "$work/report.json"
done | sort | uniq -c | sort -rn
