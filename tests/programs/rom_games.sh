#!/usr/bin/env bash
# sfc-rom on game files as collectors keep them: a folder of the demo games and crafted bad ones
# (a byte changed, cut short, a copier's header, no game at all, a game the DAT does not know, a
# bad dump the DAT lists, a wrong checksum), each game's line and the summary, the exit statuses,
# nothing written without --rename, and --rename's clashes.
#
# "--wine PREFIX_CACHE" runs the Windows sfc-rom.exe under Wine on the same table: its paths
# come back with backslashes where it joined them, and its lines end in CR LF.
#
# usage: rom_games.sh [--wine PREFIX_CACHE] SFC_ROM MAKE_TEST_GAME DEMO_GAME_DIR
set -u -o pipefail

wine=()
if [ "${1:-}" = --wine ]; then
    source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
    prefix_cache=$2
    shift 2
    wine=(timeout -k 5 120 wine)
fi
[ $# -eq 3 ] || { echo "usage: $0 [--wine PREFIX_CACHE] SFC_ROM MAKE_TEST_GAME DEMO_GAME_DIR" >&2; exit 1; }
sfc_rom=$1
make_game=$2
demo=$3

if [ ${#wine[@]} -gt 0 ]; then
    require_wine
    [ -f "$sfc_rom" ] || fail "$sfc_rom does not exist: build the Windows programs first (cmake --preset windows && cmake --build --preset windows)"
    make_work_dir
    make_wine_prefix "$prefix_cache"
    work=$e2e_work
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/sfc-rom-games.XXXXXX") || exit 1
    trap 'rm -rf "$work"' EXIT
fi
failures=0
# Never the user's own data folder, nor the DAT files in it.
export XDG_DATA_HOME=$work/data HOME=$work/home
source "$(dirname "${BASH_SOURCE[0]}")/../support/dat_files.sh"

failed() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# run ARGS...: sfc-rom in $work, standard output in $out, standard error in $err, status in $status.
out=$work/out
err=$work/err
run() {
    (cd "$work" && "${wine[@]}" "$sfc_rom" "$@" </dev/null >"$out" 2>"$err")
    status=$?
    if [ ${#wine[@]} -gt 0 ]; then
        sed -i 's/\r$//; s|\\|/|g' "$out" "$err"
    fi
}

expect_status() {
    [ "$status" -eq "$1" ] || failed "$2: exit status $status, expected $1 ($(head -c 300 "$err"))"
}

expect_line() {
    grep -qxF -- "$2" "$1" || failed "no line '$2' in $1: $(head -c 900 "$1")"
}

# listing DIR: every file under it with its SHA-1, to tell that nothing was written or renamed.
listing() {
    (cd "$1" && find . -type f -exec sha1sum {} + | LC_ALL=C sort)
}

# ---- The games ----------------------------------------------------------------------------------

games=$work/games
mkdir -p "$games/more" "$work/data"
cp "$demo/demo-lorom-1m.sfc" "$games/lorom.sfc"
cp "$demo/demo-hirom-3m.sfc" "$games/hirom.SFC"
# The ExHiROM demo behind a copier's header of 512 zeros.
{ head -c 512 /dev/zero; cat "$demo/demo-exhirom-6m.sfc"; } >"$games/copier.smc"
# The 1.5 MiB demo with one byte of its code changed: neither the DAT's nor its own checksum's.
cp "$demo/demo-lorom-1536k.sfc" "$games/changed.sfc"
printf '\x5a' | dd of="$games/changed.sfc" bs=1 seek=$((0x1234)) conv=notrunc status=none
head -c 20000 "$demo/demo-lorom-1m.sfc" >"$games/cut.sfc"
yes 'not a game, only words' | head -c 65536 >"$games/notes.sfc"
"$make_game" lorom 1048576 "$games/unknown.sfc" --title "UNKNOWN GAME" --seed 7 >/dev/null || exit 1
"$make_game" hirom 1048576 "$games/badsum.sfc" --title "BAD SUM" --seed 8 --flip 4096 >/dev/null || exit 1
"$make_game" lorom 524288 "$games/baddump.sfc" --title "BAD DUMP" --seed 9 >/dev/null || exit 1
# Neither a game file's name nor in the folder itself: never checked.
echo "a list" >"$games/readme.txt"
cp "$games/unknown.sfc" "$games/more/deeper.sfc"

# A Logiqx DAT of the demo games (the ExHiROM one without its copier's header) and a bad dump.
rom_xml() {   # FILE [STATUS]
    local status=${2:+ status=\"$2\"}
    echo "<rom name=\"x.sfc\" size=\"$(stat -c %s "$1")\" crc=\"$(dat_crc32 "$1")\" sha1=\"$(sha1sum "$1" | cut -c1-40)\"$status/>"
}
cat >"$work/games.dat" <<XML
<?xml version="1.0"?>
<datafile>
	<header><name>Demo Games</name><version>1</version></header>
	<game name="Tavo Demo LoROM (World)">$(rom_xml "$demo/demo-lorom-1m.sfc")</game>
	<game name="Tavo Demo HiROM (World)">$(rom_xml "$demo/demo-hirom-3m.sfc")</game>
	<game name="Tavo Demo ExHiROM (World)">$(rom_xml "$demo/demo-exhirom-6m.sfc")</game>
	<game name="Tavo Demo LoROM 1.5 (World)">$(rom_xml "$demo/demo-lorom-1536k.sfc")</game>
	<game name="Bad Dump (World) [b]">$(rom_xml "$games/baddump.sfc" baddump)</game>
</datafile>
XML
dat=(--dat games.dat)

# ---- A folder: a line a game, the summary, the gravest status -----------------------------------

before=$(listing "$games")
run "${dat[@]}" games
expect_status 3 "a folder with unreadable files"
# KIND|END: a line that starts with the kind in its column and ends in END (a long path is cut
# from its start, so END names the file by its own name).
while IFS='|' read -r kind end; do
    awk -v kind="$(printf '%-16s' "$kind")" -v end="$end" \
        'index($0, kind) == 1 && substr($0, length($0) - length(end) + 1) == end { found = 1 }
         END { exit !found }' "$out" || failed "no line of '$kind' ending in '$end': $(cat "$out")"
done <<'LINES'
bad dump|games/baddump.sfc: the DAT lists it as a bad dump
checksum wrong|games/badsum.sfc
checksum wrong|games/changed.sfc
known-good|games/copier.smc: copier's header dropped
unreadable|cut.sfc: holds 20000 bytes: less than the 32 KiB of a game
known-good|games/hirom.SFC
known-good|games/lorom.sfc
unreadable|games/notes.sfc: no header where a memory map puts one: no game
not in the DAT|games/unknown.sfc: checksum fits
LINES
for line in "Summary    9 game files" "           3 known-good, 1 bad dump, 1 not in the DAT" \
    "           2 checksum wrong, 2 unreadable"; do
    expect_line "$out" "$line"
done
[ "$(wc -l <"$out")" -eq 12 ] || failed "more than the games and the summary: $(cat "$out")"
awk 'length > 79 { exit 1 }' "$out" || failed "a line over 79 columns: $(cat "$out")"
[ "$before" = "$(listing "$games")" ] || failed "checking the folder changed it"

# ---- The statuses: the one table's, as a dump's verdict gives them ------------------------------

# ARGS | STATUS | WHAT
while IFS='|' read -r args expected what; do
    read -ra words <<<"$args"
    run "${words[@]}"
    expect_status "$expected" "$what"
done <<CASES
${dat[*]} games/lorom.sfc games/hirom.SFC games/copier.smc|0|every game known-good
--no-dat games/lorom.sfc games/unknown.sfc|0|no DAT read, every checksum fits
${dat[*]} games/lorom.sfc games/changed.sfc|1|a byte changed
${dat[*]} games/baddump.sfc games/lorom.sfc games/badsum.sfc|1|a bad dump and a wrong checksum
${dat[*]} games/lorom.sfc games/cut.sfc|3|a file cut short among games
${dat[*]} games/notes.sfc|3|one file that is no game
${dat[*]} games/lorom.sfc games/missing.sfc|2|a file that does not exist
${dat[*]} games/more/none|2|a folder that does not exist
${dat[*]} games/lorom.sfc -o out.sfc|2|--output with game files
${dat[*]} games --picture p.svg|2|--picture with a folder
${dat[*]} games games/lorom.sfc|2|a game named and in a folder named
CASES
mkdir -p "$work/empty"
run "${dat[@]}" games games/./lorom.sfc
expect_line "$err" "sfc-rom: games/lorom.sfc and games/./lorom.sfc are one file: give each game file once (nothing was written)"
run "${dat[@]}" empty
expect_status 2 "a folder without game files"
expect_line "$err" "sfc-rom: empty holds no game files (.sfc or .smc) (nothing was written)"
truncate -s 16M "$work/whole.dump"
run --rename whole.dump
expect_status 2 "--rename with a dump"

# One file: the report in full, the copier's header said.
run "${dat[@]}" games/copier.smc
expect_status 0 "one game file behind a copier's header"
for line in "File       games/copier.smc" "           a copier's header of 512 bytes dropped" \
    "Title      TAVO DEMO EXHIROM-6M" "Map        ExHiROM" "ROM size   header 8 MiB, file 6 MiB (6291456 bytes)" \
    "Database   Tavo Demo ExHiROM (World), in Demo Games 1" "CRC32      $(dat_crc32 "$demo/demo-exhirom-6m.sfc")" \
    "Verdict    known-good"; do
    expect_line "$out" "$line"
done
run "${dat[@]}" games/notes.sfc
[ ! -s "$out" ] || failed "a file that is no game has a report: $(cat "$out")"
expect_line "$err" "sfc-rom: games/notes.sfc: no header where a memory map puts one: no game (nothing was written)"

# With --json, one object of every game and the counts.
run "${dat[@]}" --json games/lorom.sfc games/cut.sfc
expect_status 3 "--json"
python3 - "$out" <<'PY' || failed "the JSON object: $(cat "$out")"
import json, sys
report = json.load(open(sys.argv[1]))
assert report["status"] == 3
assert [g["kind"] for g in report["games"]] == ["known_good", "unreadable"], report
assert report["games"][0]["known_good"] == "Tavo Demo LoROM (World)"
assert report["summary"]["known_good"] == 1 and report["summary"]["unreadable"] == 1
PY

# ---- --rename: after the DAT's entry, in the file's folder, never over another file -------------

shelf=$work/shelf
mkdir -p "$shelf/sub"
cp "$games/lorom.sfc" "$shelf/lorom.sfc"
cp "$games/copier.smc" "$shelf/sub/copier.smc"
cp "$games/hirom.SFC" "$shelf/first.sfc"
cp "$games/hirom.SFC" "$shelf/second.sfc"
cp "$demo/demo-lorom-1536k.sfc" "$shelf/lorom15.sfc"
# The name the 1.5 MiB demo would take, held by a game the DAT does not know.
cp "$games/unknown.sfc" "$shelf/Tavo Demo LoROM 1.5 (World).sfc"
cp "$games/changed.sfc" "$shelf/changed.sfc"
hash() {
    sha1sum <"$1" | cut -c1-40
}
expected=$(cd "$shelf" && {
    echo "./Tavo Demo LoROM (World).sfc $(hash lorom.sfc)"
    echo "./sub/Tavo Demo ExHiROM (World).smc $(hash sub/copier.smc)"
    echo "./Tavo Demo HiROM (World).sfc $(hash first.sfc)"
    echo "./second.sfc $(hash second.sfc)"
    echo "./lorom15.sfc $(hash lorom15.sfc)"
    echo "./Tavo Demo LoROM 1.5 (World).sfc $(hash "Tavo Demo LoROM 1.5 (World).sfc")"
    echo "./changed.sfc $(hash changed.sfc)"
} | LC_ALL=C sort)
run "${dat[@]}" --rename shelf shelf/sub/copier.smc
expect_status 1 "--rename with a wrong checksum among the games"
actual=$(cd "$shelf" && find . -type f -exec sha1sum {} + | awk '{ h = $1; $1 = ""; print substr($0, 2) " " h }' |
    LC_ALL=C sort)
[ "$actual" = "$expected" ] || failed "--rename left $actual, expected $expected"
expect_line "$out" "known-good      shelf/first.sfc: renamed to Tavo Demo HiROM (World).sfc"
expect_line "$out" "known-good      shelf/lorom.sfc: renamed to Tavo Demo LoROM (World).sfc"
expect_line "$out" "known-good      shelf/sub/copier.smc: renamed to Tavo Demo ExHiROM (World).smc"
expect_line "$out" "not in the DAT  shelf/Tavo Demo LoROM 1.5 (World).sfc: checksum fits"
grep -qF "second.sfc: not renamed, another file's name: Tavo Demo" "$out" ||
    failed "the second copy's clash is not said: $(cat "$out")"
grep -qF "lorom15.sfc: not renamed, another file's name: Tavo Demo" "$out" ||
    failed "the clash with another game's file is not said: $(cat "$out")"
[ "$(wc -l <"$out")" -eq 10 ] || failed "--rename's lines: $(cat "$out")"
awk 'length > 79 { exit 1 }' "$out" || failed "a line over 79 columns: $(cat "$out")"
# One file whose name is taken: the report says so in full.
run "${dat[@]}" --rename shelf/second.sfc
expect_line "$out" "Rename     not renamed, another file's name: Tavo Demo HiROM (World).sfc"

# Named right already: left, and said as any other known-good game.
before=$(listing "$shelf")
run "${dat[@]}" --rename "shelf/Tavo Demo LoROM (World).sfc"
expect_status 0 "--rename of a file named right"
expect_line "$out" "Verdict    known-good"
grep -q '^Renamed' "$out" && failed "a file named right was renamed: $(cat "$out")"
[ "$before" = "$(listing "$shelf")" ] || failed "a file named right was touched"

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "sfc-rom on game files: every case passed"
