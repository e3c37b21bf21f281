#!/usr/bin/env bash
# Runs the real sfc-rom.exe under Wine on dumps of test games laid onto the bus by tavo-demo's
# boards, and checks what it printed (CR LF lines), returned and wrote, DAT files read too.
#
# usage: wine_sfc_rom.sh SFC_ROM_EXE PREFIX_CACHE_DIR MAKE_TEST_GAME TAVO_DEMO
set -u -o pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[ $# -eq 4 ] || fail "usage: $0 SFC_ROM_EXE PREFIX_CACHE_DIR MAKE_TEST_GAME TAVO_DEMO"
sfc_rom=$1
prefix_cache=$2
make_game=$3
tavo_demo=$4

require_wine
[ -f "$sfc_rom" ] || fail "$sfc_rom does not exist: build the Windows programs first (cmake --preset windows && cmake --build --preset windows)"

make_work_dir
make_wine_prefix "$prefix_cache"

# run_sfc_rom DIR ARGS...: sfc-rom.exe in $e2e_work/DIR, its output through a pipe into
# $e2e_work/DIR.out; the exit status in sfc_rom_status.
run_sfc_rom() {
    local dir=$e2e_work/$1
    shift
    mkdir -p "$dir"
    (cd "$dir" && timeout -k 5 120 wine "$sfc_rom" "$@" </dev/null 2>"$dir.err" | cat >"$dir.out"
     exit "${PIPESTATUS[0]}")
    sfc_rom_status=$?
    [ "$sfc_rom_status" -ne 124 ] || fail "sfc-rom.exe did not finish within 120 s"
}

source "$(dirname "${BASH_SOURCE[0]}")/../support/report_lines.sh"
expect_line() {
    grep -qxF -- "$2"$'\r' <(report_lines "$1") || fail "no line '$2' (ending in CR LF) in: $(od -c "$1" | head -20)"
}

# A 5 MiB ExHiROM game with battery RAM: 4 MiB, then 1 MiB mirrored, across both halves of the bus.
"$make_game" exhirom 5242880 "$e2e_work/game.sfc" --save 8192 "$e2e_work/game.srm" \
    --title "WINE EXHIROM" --map-byte 0x35 || fail "cannot make the test game"
"$tavo_demo" --game "$e2e_work/game.sfc" --map exhirom --save "$e2e_work/game.srm" \
    --cartridge "$e2e_work/dump.sfc" >/dev/null || fail "cannot make the dump"

run_sfc_rom run ../dump.sfc
[ "$sfc_rom_status" -eq 0 ] || fail "exit status $sfc_rom_status, expected 0: $(cat "$e2e_work/run.err")"
expect_line "$e2e_work/run.out" "Title      WINE EXHIROM"
expect_line "$e2e_work/run.out" "Map        ExHiROM, fast ROM"
expect_line "$e2e_work/run.out" "ROM size   header 8 MiB, real 5 MiB (5242880 bytes)"
expect_line "$e2e_work/run.out" "Save RAM   8 KiB, battery-backed"
expect_line "$e2e_work/run.out" "SHA-256    $(sha256sum <"$e2e_work/game.sfc" | cut -d' ' -f1)"
expect_line "$e2e_work/run.out" "Written    WINE EXHIROM.sfc, WINE EXHIROM.srm"
grep -qF ": verified"$'\r' <(report_lines "$e2e_work/run.out") || fail "no verified checksum: $(cat "$e2e_work/run.out")"
cmp -s "$e2e_work/game.sfc" "$e2e_work/run/WINE EXHIROM.sfc" || fail "the ROM file differs from the game"
cmp -s "$e2e_work/game.srm" "$e2e_work/run/WINE EXHIROM.srm" || fail "the save file differs from the battery RAM"
[ "$(ls -A "$e2e_work/run" | wc -l)" -eq 2 ] || fail "more files than the ROM and save: $(ls -A "$e2e_work/run")"
# No DAT file in %APPDATA%\tavo or beside the program: the report says those are where they go.
grep -q "^Database   none read; DAT files (\*\.dat) go in [A-Z]:\\\\.*\\\\AppData\\\\Roaming\\\\tavo or Z:\\\\.*\\\\programs\\\\"$'\r' \
    <(report_lines "$e2e_work/run.out") || fail "no Database line saying where DAT files go: $(grep -A1 Database "$e2e_work/run.out")"

# The same files again: nothing is replaced without --force.
touch -d '2001-01-01' "$e2e_work/run/WINE EXHIROM.sfc"
run_sfc_rom run ../dump.sfc
[ "$sfc_rom_status" -eq 2 ] || fail "exit status $sfc_rom_status for files in the way, expected 2"
[ "$(stat -c %Y "$e2e_work/run/WINE EXHIROM.sfc")" -eq "$(date -d 2001-01-01 +%s)" ] ||
    fail "the ROM file was replaced without --force"

# --force replaces the older set whole, and leaves none of it aside.
run_sfc_rom run --force ../dump.sfc
[ "$sfc_rom_status" -eq 0 ] || fail "exit status $sfc_rom_status for --force over older files: $(cat "$e2e_work/run.err")"
cmp -s "$e2e_work/game.sfc" "$e2e_work/run/WINE EXHIROM.sfc" || fail "--force did not replace the ROM file"
[ "$(ls -A "$e2e_work/run" | wc -l)" -eq 2 ] || fail "files left beside the set after --force: $(ls -A "$e2e_work/run")"

# Half a dump and a KiB more, a size no game file has (one of 8 MiB might be a game's):
# status 3, nothing written.
head -c 8389632 "$e2e_work/dump.sfc" >"$e2e_work/half.sfc"
run_sfc_rom half ../half.sfc
[ "$sfc_rom_status" -eq 3 ] || fail "exit status $sfc_rom_status for half a dump, expected 3"
grep -qF "not a full dump" "$e2e_work/half.err" || fail "no message for half a dump: $(cat "$e2e_work/half.err")"
[ -z "$(ls -A "$e2e_work/half")" ] || fail "files written for half a dump: $(ls -A "$e2e_work/half")"

# -o GAME.SRM: on Windows the save file GAME.srm would be the ROM file itself: refused, nothing
# written.
run_sfc_rom clash -o GAME.SRM ../dump.sfc
[ "$sfc_rom_status" -eq 2 ] || fail "exit status $sfc_rom_status for -o GAME.SRM, expected 2"
grep -qF "would be the ROM file" "$e2e_work/clash.err" || fail "no message for -o GAME.SRM: $(cat "$e2e_work/clash.err")"
[ -z "$(ls -A "$e2e_work/clash")" ] || fail "files written for -o GAME.SRM: $(ls -A "$e2e_work/clash")"

# A katakana title (JIS X 0201 in the header: ｶﾞﾝﾀﾞﾑ) gets the romaji name Linux gives it, and a
# reserved device name of the console gets its '_'.
"$make_game" hirom 1048576 "$e2e_work/kana.sfc" --title $'\xb6\xde\xdd\xc0\xde\xd1' --map-byte 0x21 ||
    fail "cannot make the katakana game"
"$tavo_demo" --game "$e2e_work/kana.sfc" --map hirom --cartridge "$e2e_work/kana.dump" >/dev/null ||
    fail "cannot make the katakana dump"
run_sfc_rom kana ../kana.dump
[ "$sfc_rom_status" -eq 0 ] || fail "exit status $sfc_rom_status for the katakana title: $(cat "$e2e_work/kana.err")"
[ "$(ls -A "$e2e_work/kana")" = gandamu.sfc ] || fail "katakana title written as: $(ls -A "$e2e_work/kana")"
"$make_game" hirom 1048576 "$e2e_work/conin.sfc" --title 'CONIN$' --map-byte 0x21 ||
    fail "cannot make the CONIN\$ game"
"$tavo_demo" --game "$e2e_work/conin.sfc" --map hirom --cartridge "$e2e_work/conin.dump" >/dev/null ||
    fail "cannot make the CONIN\$ dump"
run_sfc_rom conin ../conin.dump
[ "$sfc_rom_status" -eq 0 ] || fail "exit status $sfc_rom_status for the title CONIN\$: $(cat "$e2e_work/conin.err")"
cmp -s "$e2e_work/conin.sfc" "$e2e_work/conin/CONIN\$_.sfc" || fail "title CONIN\$ written as: $(ls -A "$e2e_work/conin")"

# Names that differ only in the case of a letter beyond ASCII are one file on Windows: -o é.sfc
# --picture É.sfc is refused rather than writing the picture over the ROM.
run_sfc_rom accented --force -o é.sfc --picture É.sfc ../dump.sfc
[ "$sfc_rom_status" -eq 2 ] || fail "exit status $sfc_rom_status for -o é.sfc --picture É.sfc, expected 2"
grep -qF "would be the ROM file" "$e2e_work/accented.err" ||
    fail "no message for -o é.sfc --picture É.sfc: $(cat "$e2e_work/accented.err")"
[ -z "$(ls -A "$e2e_work/accented")" ] || fail "files written for é.sfc and É.sfc: $(ls -A "$e2e_work/accented")"

# An input is never an output, --force or not: the dump named in another case, which Windows
# opens as the dump itself, is refused naming both, and the dump stays whole.
dump_sum=$(sha256sum <"$e2e_work/dump.sfc")
run_sfc_rom own --force -o ../DUMP.SFC ../dump.sfc
[ "$sfc_rom_status" -eq 2 ] || fail "exit status $sfc_rom_status for -o ../DUMP.SFC ../dump.sfc, expected 2"
grep -qF "the ROM file ../DUMP.SFC would be the dump ../dump.sfc" "$e2e_work/own.err" ||
    fail "no message for the dump as the ROM file: $(cat "$e2e_work/own.err")"
[ "$(sha256sum <"$e2e_work/dump.sfc")" = "$dump_sum" ] || fail "the dump was written over"
[ -z "$(ls -A "$e2e_work/own")" ] || fail "files written for the dump as the ROM file: $(ls -A "$e2e_work/own")"

# A device name is never a file to replace: -o NUL is refused, status 2, with --force too.
run_sfc_rom device --force -o NUL ../dump.sfc
[ "$sfc_rom_status" -eq 2 ] || fail "exit status $sfc_rom_status for -o NUL, expected 2: $(cat "$e2e_work/device.err")"
grep -qF "NUL: not a file but a device" "$e2e_work/device.err" ||
    fail "no message for -o NUL: $(cat "$e2e_work/device.err")"
[ -z "$(ls -A "$e2e_work/device")" ] || fail "files written for -o NUL: $(ls -A "$e2e_work/device")"

# Names beyond ASCII and beyond the ANSI code page (日本) reach the file functions whole, from the
# command line to the file written: a dump under such a name is read, -o such a name is written,
# and a message names the file as it was typed.
cp "$e2e_work/dump.sfc" "$e2e_work/Pokémon 日本.sfc"
run_sfc_rom unicode -o "Café 日本.sfc" "../Pokémon 日本.sfc"
[ "$sfc_rom_status" -eq 0 ] || fail "exit status $sfc_rom_status for a dump named Pokémon 日本.sfc: $(cat "$e2e_work/unicode.err")"
cmp -s "$e2e_work/game.sfc" "$e2e_work/unicode/Café 日本.sfc" || fail "-o Café 日本.sfc written as: $(ls -A "$e2e_work/unicode")"
expect_line "$e2e_work/unicode.out" "Written    Café 日本.sfc, Café 日本.srm"
cp "$e2e_work/half.sfc" "$e2e_work/半分 é.sfc"
run_sfc_rom unicode-half "../半分 é.sfc"
[ "$sfc_rom_status" -eq 3 ] || fail "exit status $sfc_rom_status for half a dump named 半分 é.sfc, expected 3"
grep -qF "../半分 é.sfc: not a full dump: 8389632 bytes" "$e2e_work/unicode-half.err" ||
    fail "half a dump named 半分 é.sfc: $(cat "$e2e_work/unicode-half.err")"

# DAT files, the XML ones through the Windows build of pugixml: a known-good dump is named after
# its entry (UTF-8, entities), one whose SHA-1 differs is no match, and a DAT that is broken or
# an archive ends the run with status 2 and its line.
source "$(dirname "${BASH_SOURCE[0]}")/../support/dat_files.sh"
sha1=$(sha1sum <"$e2e_work/game.sfc" | cut -d' ' -f1)
dat_logiqx "$e2e_work/xml.dat" "Pok&#xE9;mon &amp; Friends &apos;98 (&#x65E5;本) (Rev 1)" "$e2e_work/game.sfc" "$sha1"
dat_clrmamepro "$e2e_work/text.dat" "Café Game (Japan) (Rev 1)" "$e2e_work/game.sfc" "$sha1"
dat_logiqx "$e2e_work/wrong.dat" "Wrong Game (USA)" "$e2e_work/game.sfc" "$(printf '%s' "$sha1" | tr 0-9a-f 1-9a-f0)"
printf '<?xml version="1.0"?>\n<datafile>\n<game name="A">\n<rom name="a" size="1" crc="00000000">\n</datafile>\n' \
    >"$e2e_work/broken.dat"
printf 'PK\003\004 an archive' >"$e2e_work/zipped.dat"
while IFS='|' read -r dat want name line; do
    run_sfc_rom "dat-$dat" --dat "../$dat.dat" ../dump.sfc
    [ "$sfc_rom_status" -eq "$want" ] || fail "$dat.dat: exit status $sfc_rom_status, expected $want: $(cat "$e2e_work/dat-$dat.err")"
    if [ "$want" -eq 0 ]; then
        cmp -s "$e2e_work/game.sfc" "$e2e_work/dat-$dat/$name.sfc" || fail "$dat.dat: files written: $(ls -A "$e2e_work/dat-$dat")"
        cmp -s "$e2e_work/game.srm" "$e2e_work/dat-$dat/$name.srm" || fail "$dat.dat: the save file differs"
        expect_line "$e2e_work/dat-$dat.out" "$line"
    else
        [ -z "$(ls -A "$e2e_work/dat-$dat")" ] || fail "$dat.dat: files written: $(ls -A "$e2e_work/dat-$dat")"
        grep -qF "../$dat.dat: $line" "$e2e_work/dat-$dat.err" || fail "$dat.dat: $(cat "$e2e_work/dat-$dat.err")"
    fi
done <<'EOF'
xml|0|Pok_mon & Friends '98 (__) (Rev 1)|Database   Pokémon & Friends '98 (日本) (Rev 1), in Test & Co 20261215
text|0|Caf_ Game (Japan) (Rev 1)|Evidence   verified: the known-good dump Café Game (Japan) (Rev 1), and the checksum fits
wrong|0|WINE EXHIROM|Database   not in the database (2 entries from wrong.dat): Wrong Game (USA) in Test & Co 20261215 has this size and CRC32, but another SHA-1
broken|2||line 5
zipped|2||a zip archive: unpack the .dat inside it first
EOF
cp "$e2e_work/xml.dat" "$e2e_work/データ é.dat"
run_sfc_rom unicode-dat --dat "../データ é.dat" ../dump.sfc
[ "$sfc_rom_status" -eq 0 ] || fail "exit status $sfc_rom_status for a DAT named データ é.dat: $(cat "$e2e_work/unicode-dat.err")"
expect_line "$e2e_work/unicode-dat.out" "Database   Pokémon & Friends '98 (日本) (Rev 1), in Test & Co 20261215"

# On a console (a terminal's, as Wine gives a program run from a shell): titles in UTF-8 shown as
# such, whatever the console's code page was, and no wait for Enter at the end, which is only for
# a console made for the program alone (a double-click). Input is the terminal, as it would be:
# a wait would hold the run until the timeout.
mkdir -p "$e2e_work/console"
(cd "$e2e_work/console" && LC_ALL=C.UTF-8 timeout -k 5 60 script -qec \
    "wine '$sfc_rom' --dat ../xml.dat ../dump.sfc" /dev/null >"$e2e_work/console.out" 2>&1)
console_status=$?
[ "$console_status" -ne 124 ] || fail "sfc-rom.exe on a terminal waited: $(cat -A "$e2e_work/console.out")"
[ "$console_status" -eq 0 ] || fail "sfc-rom.exe on a terminal: exit status $console_status: $(cat "$e2e_work/console.out")"
grep -qF "Database   Pokémon & Friends '98 (日本) (Rev 1)" "$e2e_work/console.out" ||
    fail "the title is not shown in UTF-8 on the console: $(cat -A "$e2e_work/console.out")"
! grep -qF "Press Enter" "$e2e_work/console.out" || fail "sfc-rom.exe on a terminal asked for Enter"
# A name typed on the command line comes back on the console as it was typed.
(cd "$e2e_work/console" && LC_ALL=C.UTF-8 timeout -k 5 60 script -qec \
    "wine '$sfc_rom' '../半分 é.sfc'" /dev/null >"$e2e_work/console-name.out" 2>&1)
console_status=$?
[ "$console_status" -eq 3 ] || fail "sfc-rom.exe on a terminal, half a dump: exit status $console_status: $(cat "$e2e_work/console-name.out")"
grep -qF "../半分 é.sfc: not a full dump" "$e2e_work/console-name.out" ||
    fail "the dump's name is not shown as typed on the console: $(cat -A "$e2e_work/console-name.out")"

echo "PASS: sfc-rom.exe under Wine: report, status, ROM and save files as expected"
