# Shared steps of the benchmark scripts: a scratch directory with a mount point, sfc-reader served
# there, and cleanup however a script ends. Sourced, not run.

# The scratch directory, $work, with $work/mnt; removed on exit (never across a live mount), along
# with $bench_out when a script sets it.
work=$(mktemp -d "${TMPDIR:-/tmp}/tavo-bench.XXXXXX")
# Never the DAT files of the user's data folder: sfc-rom reads only those a script gives it.
export XDG_DATA_HOME=$work/data
mkdir "$work/mnt"
reader_pid=""
bench_out=""

unmount() {
    fusermount3 -u "$work/mnt" 2>/dev/null || true
    [ -z "$reader_pid" ] || wait "$reader_pid" 2>/dev/null || true
    reader_pid=""
}

cleanup() {
    unmount
    [ -z "$bench_out" ] || rm -rf "$bench_out"
    grep -qF " $work/mnt " /proc/self/mountinfo || rm -rf --one-file-system "$work"
}
trap cleanup EXIT

# serve_reader SFC_READER ARGS...: serves at $work/mnt (ARGS end before the mount point) and waits
# until it answers.
serve_reader() {
    local reader=$1
    shift
    "$reader" "$@" "$work/mnt" &
    reader_pid=$!
    for _ in $(seq 100); do
        [ -e "$work/mnt/T-DRIVER.DMP" ] && return 0
        sleep 0.05
    done
    echo "sfc-reader did not come up" >&2
    exit 1
}

# seconds CMD...: runs the command and prints the seconds it took.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

# median NUMBERS...: their median.
median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# log_traffic LOG: what one run asked of the reader, from the reader's log of it: the bytes
# DUMP.ROM served and in how many reads, the command sectors sent (the byte writes among them,
# opcode 3 after the marker and group) and in how many writes of CMD.CMD.
log_traffic() {
    awk '$1 == "read" && $2 == "DUMP.ROM" { served += $4; reads++ }
        $1 == "write" && $2 == "CMD.CMD" {
            writes++
            commands += $4 / 512
            for (i = 1; i <= length($5); i += 1024)
                if (substr($5, i, 6) == "5a0f03") byte_writes++
        }
        END { printf "served %d bytes in %d reads; %d commands (%d byte writes) in %d writes of CMD.CMD\n",
            served, reads, commands, byte_writes, writes }' "$1"
}

# byte_writes_of LOG: how many byte writes log_traffic counts in LOG.
byte_writes_of() {
    log_traffic "$1" | sed -E 's/.*commands \(([0-9]+) byte writes.*/\1/'
}

# reader_io: what the served sfc-reader has moved so far, as the kernel counts its reads and
# writes of /dev/fuse: "TAKEN GIVEN", the bytes it was sent (command bytes, with FUSE's request
# headers and calls) and the bytes it answered with (what it served, with FUSE's replies). Needs
# no log, so it counts the timed runs themselves.
reader_io() {
    awk '$1 == "rchar:" { taken = $2 } $1 == "wchar:" { given = $2 } END { print taken, given }' \
        "/proc/$reader_pid/io"
}

# io_moved BEFORE AFTER: what the reader moved between two reader_io counts, in words.
io_moved() {
    local taken0 given0 taken1 given1
    read -r taken0 given0 <<<"$1"
    read -r taken1 given1 <<<"$2"
    awk -v t="$((taken1 - taken0))" -v g="$((given1 - given0))" \
        'BEGIN { printf "sent %.2f MB, served %.2f MB", t / 1e6, g / 1e6 }'
}

# build_flash_tools: what the flash sweeps need, checked and built in the release tree
# ($source_dir/build/release): FUSE, python3 to rebuild the part from the reader's log, and
# sfc-flash, sfc-reader and make_test_game.
build_flash_tools() {
    [ -c /dev/fuse ] || { echo "no /dev/fuse on this machine: cannot sweep" >&2; exit 1; }
    command -v python3 >/dev/null || { echo "python3 is needed to rebuild the part from the log" >&2; exit 1; }
    (cd "$source_dir" && cmake --preset release >/dev/null &&
        cmake --build --preset release -j3 --target sfc-flash sfc-reader make_test_game >/dev/null)
}

# rebuild_part LOG OUT: the 512 KiB flash part the sweeps serve, as the reader's log says it was
# left (programs AND into erased cells, erases set them back), into OUT.
rebuild_part() {
    python3 - "$1" "$2" <<'EOF'
import sys
part = bytearray(b"\xff" * (512 * 1024))
for line in open(sys.argv[1]):
    words = line.split()
    if len(words) < 4 or words[0] != "flash":
        continue
    offset, length = int(words[2], 16), int(words[3])
    if words[1] == "program":
        part[offset] &= int(words[4], 16)
    elif words[1].startswith("erase-"):
        part[offset:offset + length] = b"\xff" * length
open(sys.argv[2], "wb").write(part)
EOF
}
