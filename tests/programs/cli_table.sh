#!/usr/bin/env bash
# Every helper program's command line through one table: --help on standard output, --version,
# --opt=VALUE taken as --opt VALUE, a mistake told in one line on standard error, status 2, and
# --help within an 80-column console.
#
# usage: cli_table.sh NAME=PROGRAM...   (NAME as the table below names the programs)
set -u -o pipefail

declare -A program
for pair in "$@"; do
    program[${pair%%=*}]=${pair#*=}
done
w=$(mktemp -d) || exit 1
# Never the DAT files of the user's data folder.
export XDG_DATA_HOME=$w/data
trap 'rm -rf "$w"' EXIT
cd "$w" || exit 1
head -c 4096 /dev/zero >image
mkdir dir
# A whole dump that holds a LoROM header at 00:FFC0 and nothing else: sfc-rom writes its ROM,
# with a checksum that does not verify.
head -c 16777216 /dev/zero >dump
printf 'CLI TABLE            \x20\x00\x08\x00\x01\x00\x00\x00\x00\xff\xff' |
    dd of=dump bs=1 seek=$((0xFFC0)) conv=notrunc status=none
printf '\x00\x80' | dd of=dump bs=1 seek=$((0xFFFC)) conv=notrunc status=none

failures=0
# case NAME STATUS STREAM TEXT ARGS...: the exit status, the stream (out or err) whose text must
# contain TEXT, the other stream empty; a mistake must be one line.
case_() {
    local name=$1 status=$2 stream=$3 text=$4
    shift 4
    [ -n "${program[$name]:-}" ] || return 0
    local actual
    # A guard against a hang: sfc-disk lays out a whole disk with e2fsprogs before it answers,
    # which takes seconds on a busy machine.
    timeout -k 1 60 "${program[$name]}" "$@" >out 2>err </dev/null
    actual=$?
    local shown other
    [ "$stream" = out ] && { shown=out; other=err; } || { shown=err; other=out; }
    local problem=
    [ "$actual" -eq "$status" ] || problem="status $actual, not $status"
    [ -z "$text" ] || grep -qF -- "$text" "$shown" || problem+=" no '$text' on std$shown"
    [ "$stream" = err ] && [ "$status" -eq 2 ] && [ "$(wc -l <err)" -ne 1 ] && problem+=" not one line"
    [ -s "$other" ] && [ "$stream" = err ] && problem+=" output on stdout too"
    if [ -n "$problem" ]; then
        echo "$name $*:$problem" >&2
        sed 's/^/  out: /' out >&2
        sed 's/^/  err: /' err >&2
        failures=$((failures + 1))
    fi
}

for name in sfc-reader sfc-disk tavo-demo; do
    case_ $name 0 out "usage: $name" --help
    case_ $name 0 out "usage: $name" -h
    case_ $name 0 out "$name 0." --version
    case_ $name 2 err "$name: unknown option --frobnicate (see $name --help)" --frobnicate
    case_ $name 2 err "$name: unknown option -q" -q
done
# Values: --opt VALUE, --opt=VALUE, and a missing one.
for name in sfc-reader sfc-disk; do
    case_ $name 1 err "cannot open log $w/nowhere/log" --log "$w/nowhere/log" image dir
    case_ $name 1 err "cannot open log $w/nowhere/log" --log="$w/nowhere/log" image dir
    case_ $name 2 err "$name: option --log needs a value" image dir --log
    case_ $name 2 err "say the IMAGE and the MOUNTPOINT" -- image
done
case_ tavo-demo 0 out "" --cartridge=cartridge.bin
if [ -n "${program[tavo-demo]:-}" ] && [ "$(stat -c %s cartridge.bin 2>/dev/null)" != 16777216 ]; then
    echo "tavo-demo --cartridge=FILE wrote no whole cartridge" >&2
    failures=$((failures + 1))
fi
case_ tavo-demo 2 err "tavo-demo: option --cartridge needs a value" --cartridge
# Numbers read strictly by every reader program, each option's mistake in its own words; the
# ends of the range still taken.
for name in sfc-reader tavo-demo; do
    for value in " 0.1" 0x0.1 1e-3 0.1,99999999999999999999; do
        case_ $name 2 err "$name: --flaky '$value': give RATE[,SEED]" --flaky "$value" image dir
    done
    for value in " 3" 8 0x3; do
        case_ $name 2 err "$name: --stuck-bit '$value': give a data line, 0 to 7" --stuck-bit "$value" image dir
    done
    case_ $name 2 err "$name: --flaky-address '24,0.1': give N,RATE[,SEED]" --flaky-address 24,0.1 image dir
done
case_ tavo-demo 0 out "" --flaky 1,18446744073709551615 --stuck-bit 7 --cartridge=ends.bin
for value in " 5" 0x10 1e3 0.001; do
    case_ sfc-reader 2 err "sfc-reader: --rate needs a number of MB/s" --rate "$value" image dir
done
case_ tavo-demo 2 err "tavo-demo: unexpected argument extra" extra

for name in sfc-rom sfc-save; do
    case_ $name 0 out "usage: $name" --help
    case_ $name 0 out "$name 0." --version
    case_ $name 2 err "$name: unknown option --frobnicate (see $name --help)" --frobnicate
    case_ $name 2 err "$name: unknown option -q" -q
    case_ $name 2 err "$name: option --force takes no value" --force=yes
    case_ $name 2 err "$name: option -o needs a value" backup -o
    case_ $name 2 err "$name: option --output needs a value" backup --output
done
# sfc-rom: --output=FILE, operands after --, --drive=DIR taken (an empty directory is no reader).
case_ sfc-rom 1 out "Written    x.sfc" --output=x.sfc dump
case_ sfc-rom 3 err "image: not a full dump" -- image
case_ sfc-rom 5 err "sfc-rom: dir is not a cartridge reader's drive (no T-DRIVER.DMP with the reader's identification); check that the reader is plugged in and that dir is its drive, or leave --drive out to look for the reader (nothing was written)" --force --drive=dir
case_ sfc-rom 2 err "sfc-rom: option --drive needs a value" --drive
case_ sfc-rom 2 err "sfc-rom: --verify and --drive are for a read from the reader" --verify dump
case_ sfc-rom 2 err "sfc-rom: --verify and --drive are for a read from the reader" --drive dir dump
case_ sfc-rom 2 err "sfc-rom: image and image are one file: give each dump once" image image
case_ sfc-rom 2 err "sfc-rom: unknown map 'snes'" --map=snes image
case_ sfc-rom 2 err "sfc-rom: --size  3M: a size" --size " 3M" image
case_ sfc-rom 2 err "sfc-rom: --size 0x10" --size 0x10 image
case_ sfc-rom 2 err "sfc-rom: --size 9M" --size 9M image
# --help and --version stay text with --json: they are for reading.
case_ sfc-rom 0 out "usage: sfc-rom" --json --help
case_ sfc-rom 0 out "sfc-rom 0." --version --json
# sfc-save: --drive=DIR and --output=FILE taken (an empty directory is no reader), and the
# command's own mistakes.
case_ sfc-save 5 err "sfc-save: dir is not a cartridge reader's drive (no T-DRIVER.DMP with the reader's identification); check that the reader is plugged in and that dir is its drive, or leave --drive out to look for the reader (nothing was written)" backup --output=x.srm --drive=dir
case_ sfc-save 6 err "sfc-save: missing.srm: no such file; check the name (nothing was sent to the cartridge)" restore missing.srm --drive dir
case_ sfc-save 6 err "sfc-save: dir is a directory, not a file; name a file in it (nothing was sent to the cartridge)" restore dir --drive dir
case_ sfc-rom 2 err "sfc-rom: missing.sfc: no such file; check the name (nothing was written)" missing.sfc
case_ sfc-rom 2 err "sfc-rom: dir holds no game files (.sfc or .smc) (nothing was written)" dir
case_ sfc-save 2 err "sfc-save: option --drive needs a value" backup --drive
case_ sfc-save 2 err "sfc-save: -o and --force belong to backup" restore x.srm --output=x.srm
case_ sfc-save 2 err "sfc-save: -o and --force belong to backup" restore x.srm --force
case_ sfc-save 2 err "sfc-save: say backup or restore"
case_ sfc-save 2 err "sfc-save: restore needs the save FILE to write" restore
case_ sfc-save 2 err "sfc-save: unexpected argument extra" backup extra
case_ sfc-save 2 err "sfc-save: unexpected argument frob" frob
case_ sfc-save 2 err "sfc-save: unknown option --fast" backup --fast
case_ sfc-save 2 err "sfc-save: --slot needs a or b" backup --slot c
case_ sfc-save 0 out "restore FILE" --help
# sfc-flash: its commands' own mistakes, --opt=VALUE taken, and the game file judged before the
# reader is looked for: one that cannot be read (6), one larger than any map shows (3).
case_ sfc-flash 0 out "usage: sfc-flash" --help
case_ sfc-flash 0 out "sfc-flash 0." --version
case_ sfc-flash 2 err "sfc-flash: unknown option --frobnicate (see sfc-flash --help)" --frobnicate
case_ sfc-flash 2 err "sfc-flash: option --chip-erase takes no value" erase --chip-erase=yes
case_ sfc-flash 2 err "sfc-flash: option --map needs a value" erase --map
case_ sfc-flash 2 err "sfc-flash: unknown map snes (lorom, hirom or exhirom)" erase --map=snes
# The maps of chip boards are no flash cartridge's wiring; each of the three that are is taken.
case_ sfc-flash 2 err "sfc-flash: no flash cartridge is wired as sa-1 (lorom, hirom or exhirom)" erase --map sa-1
case_ sfc-flash 2 err "sfc-flash: no flash cartridge is wired as BSX-LoROM (lorom, hirom or exhirom)" write x.sfc --map BSX-LoROM
case_ sfc-flash 5 err "sfc-flash: dir is not a cartridge reader's drive" erase --map lorom --drive dir
case_ sfc-flash 5 err "sfc-flash: dir is not a cartridge reader's drive" erase --map HiROM --drive dir
case_ sfc-flash 5 err "sfc-flash: dir is not a cartridge reader's drive" erase --map exhirom --drive dir
case_ sfc-flash 2 err "sfc-flash: say write, erase or id"
case_ sfc-flash 2 err "sfc-flash: unexpected argument frob" frob
case_ sfc-flash 2 err "sfc-flash: write needs the GAME file" write
case_ sfc-flash 2 err "sfc-flash: --resume belongs to write" erase --resume
case_ sfc-flash 2 err "sfc-flash: --chip-erase belongs to write and erase" id --chip-erase
case_ sfc-flash 2 err "sfc-flash: unexpected argument extra" id extra
case_ sfc-flash 5 err "sfc-flash: dir is not a cartridge reader's drive (no T-DRIVER.DMP with the reader's identification); check that the reader is plugged in and that dir is its drive, or leave --drive out to look for the reader (nothing was erased or written)" id --drive=dir
case_ sfc-flash 6 err "sfc-flash: cannot read missing.sfc: it cannot be opened, or it is empty; check that the file is there and readable (nothing was erased)" write missing.sfc --drive dir
truncate -s $((8 * 1024 * 1024 + 1024)) huge.sfc
case_ sfc-flash 3 err "sfc-flash: huge.sfc holds more than the 8 MiB any memory map shows: it is no game; name the game's file (nothing was erased)" write huge.sfc --drive dir

# A report that cannot be written is a failure: into a full disk or a pipe whose reader has gone
# (SIGPIPE at its default, as a shell starts a program: the program must not die of it), the
# done status becomes 6, said on standard error; any other status stands, said the same way; the
# files are written all the same. "closed" runs a program with its output into such a pipe.
closed() {
    python3 -c 'import os, subprocess, sys
r, w = os.pipe()
os.close(r)
sys.exit(subprocess.call(sys.argv[1:], stdout=w))' "$@"
}
# unreported NAME STATUS REASON HOW ARGS...: HOW is full or closed.
unreported() {
    local name=$1 status=$2 reason=$3 how=$4
    shift 4
    [ -n "${program[$name]:-}" ] || return 0
    local actual
    if [ "$how" = full ]; then
        "${program[$name]}" "$@" >/dev/full 2>err </dev/null
    else
        closed "${program[$name]}" "$@" 2>err </dev/null
    fi
    actual=$?
    if [ "$actual" -ne "$status" ] ||
        ! grep -qxF "$name: cannot write the report to standard output: $reason; send it where it can be written (any files the run wrote are in place)" err; then
        echo "$name $* into a $how output: status $actual, not $status, or no word of it" >&2
        sed 's/^/  err: /' err >&2
        failures=$((failures + 1))
    fi
}
if command -v python3 >/dev/null; then
    for name in sfc-rom sfc-save sfc-flash; do
        unreported $name 6 "No space left on device" full --help
        unreported $name 6 "Broken pipe" closed --help
        unreported $name 6 "No space left on device" full --version
    done
    # The dump's checksum does not verify: status 1 stays, and still tells it, with its file.
    rm -f unreported.sfc
    unreported sfc-rom 1 "Broken pipe" closed -o unreported.sfc dump
    cmp -s unreported.sfc x.sfc || { echo "sfc-rom into a closed pipe wrote no whole ROM file" >&2; failures=$((failures + 1)); }
    unreported sfc-rom 1 "No space left on device" full --json --force -o unreported.sfc dump
else
    echo "note: python3 is not installed, so no pipe is closed under a program" >&2
fi

# Standard output into the file a run reads (>> leaves it whole to be read): refused, status 2,
# before anything is printed there.
echo "a save" >into.srm
cp huge.sfc into.sfc
for row in "sfc-save|the save file into.srm|restore into.srm --drive dir" \
    "sfc-flash|the game file into.sfc|write into.sfc --drive dir"; do
    IFS='|' read -r name what args <<<"$row"
    [ -n "${program[$name]:-}" ] || continue
    file=${what##* }
    before=$(sha256sum <"$file")
    # shellcheck disable=SC2086
    "${program[$name]}" $args >>"$file" 2>err </dev/null
    actual=$?
    if [ "$actual" -ne 2 ] || [ "$(sha256sum <"$file")" != "$before" ] ||
        ! grep -qF "$name: standard output goes into $what, which the report would be written into" err; then
        echo "$name $args >>$file: status $actual, not 2, or $file changed, or no word of it" >&2
        sed 's/^/  err: /' err >&2
        failures=$((failures + 1))
    fi
done

# Every --help fits an 80-column console. 79 at the most: a Windows console moves to the next
# row after the 80th character, so a full row followed by its line end shows an empty row.
for name in "${!program[@]}"; do
    "${program[$name]}" --help >out 2>&1
    wide=$(awk 'length > 79 { printf "  %d: %s\n", length, $0 }' out)
    if [ -n "$wide" ]; then
        echo "$name --help has lines wider than 79 columns:" >&2
        echo "$wide" >&2
        failures=$((failures + 1))
    fi
done

if [ "$failures" -gt 0 ]; then
    echo "FAIL: $failures command lines were not handled as the table says" >&2
    exit 1
fi
echo "PASS: every command line handled as the table says"
