#!/usr/bin/env bash
# sfc-rom and sfc-save speak with one voice: each event both meet (no reader, the reader busy, an
# output that exists, a read-only folder, the reader's own drive, an input missing, of the wrong
# size or a directory) is run through both programs, the Linux ones given the FUSE reader with
# --drive ("linux") or the real .exe files under Wine finding it as E: ("wine"); each must end
# with its status and one line on standard error, "PROGRAM: " and the event's words, nothing on
# standard output. A direct read into a read-only folder must read nothing of DUMP.ROM; sfc-rom's
# files and sfc-save's backup must not meet in one folder; a restore of what the RAM holds must
# send no byte write.
#
# usage: voice_table.sh linux|wine SFC_ROM SFC_SAVE SFC_READER MAKE_TEST_GAME [PREFIX_CACHE_DIR]
set -u -o pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

mode=${1:-}
case $mode in
linux) [ $# -eq 5 ] || fail "usage: $0 linux SFC_ROM SFC_SAVE SFC_READER MAKE_TEST_GAME" ;;
wine) [ $# -eq 6 ] || fail "usage: $0 wine SFC_ROM_EXE SFC_SAVE_EXE SFC_READER MAKE_TEST_GAME PREFIX_CACHE_DIR" ;;
*) fail "unknown mode '$mode' (linux or wine)" ;;
esac
sfc_rom=$2 sfc_save=$3 reader=$4 make_game=$5 prefix_cache=${6:-}

require_fuse
if [ "$mode" = wine ]; then
    require_wine
    for exe in "$sfc_rom" "$sfc_save"; do
        [ -f "$exe" ] || fail "$exe does not exist: build the Windows programs first (cmake --preset windows && cmake --build --preset windows)"
    done
fi

make_work_dir
[ "$mode" = wine ] && make_wine_prefix "$prefix_cache"
export XDG_DATA_HOME=$e2e_work/data   # never the user's own DAT files

# A 1 MiB LoROM game with 8 KiB of battery RAM.
"$make_game" lorom 1048576 "$e2e_work/game.sfc" --save 8192 "$e2e_work/game.srm" --title "ONE VOICE" ||
    fail "cannot make the test game"
log=$e2e_work/traffic.log
serve() {
    serve_game "$log" "$e2e_work/game.sfc" lorom "$e2e_work/game.srm" "$@"
}

# run PROGRAM DIR [ARGS...]: the program in $e2e_work/DIR (made), standard output into DIR.out
# and standard error into DIR.err, CR LF made LF; the exit status in status. It may take
# $run_seconds (120 unless set).
run() {
    local program=$1 dir=$2 limit=${run_seconds:-120}
    shift 2
    mkdir -p "$e2e_work/$dir"
    if [ "$mode" = wine ]; then
        (cd "$e2e_work/$dir" && timeout -k 5 "$limit" wine "$program" "$@" </dev/null 2>"$e2e_work/$dir.err" |
            cat >"$e2e_work/$dir.out"
         exit "${PIPESTATUS[0]}")
    else
        (cd "$e2e_work/$dir" && timeout -k 5 "$limit" "$program" "$@" </dev/null >"$e2e_work/$dir.out" 2>"$e2e_work/$dir.err")
    fi
    status=$?
    [ "$status" -ne 124 ] || fail "$(basename "$program") $* did not finish within $limit s"
    sed -i 's/\r$//' "$e2e_work/$dir.out" "$e2e_work/$dir.err"
}

# On the reader: Linux names its mount with --drive, Windows finds E:.
drive=()
on_reader() {
    drive=()
    [ "$mode" = linux ] && drive=(--drive "$e2e_mount")
    return 0
}

failures=0
# said EVENT PROGRAM DIR STATUS WORDS...: the run in DIR ended with STATUS, one line on standard
# error that begins "PROGRAM: " and holds each of WORDS, none of them on standard output (which
# holds at most what sfc-save found the cartridge to be).
said() {
    local event=$1 name=$2 dir=$3 expected=$4
    shift 4
    local problem=
    [ "$status" -eq "$expected" ] || problem+=" status $status, not $expected;"
    [ "$(wc -l <"$e2e_work/$dir.out")" -le 1 ] || problem+=" more than a line on stdout;"
    [ "$(wc -l <"$e2e_work/$dir.err")" -eq 1 ] || problem+=" not one line on stderr;"
    [[ $(head -1 "$e2e_work/$dir.err") == "$name: "* ]] || problem+=" no '$name: ' first;"
    local words
    for words in "$@"; do
        grep -qF -- "$words" "$e2e_work/$dir.err" || problem+=" no '$words';"
        grep -qF -- "$words" "$e2e_work/$dir.out" && problem+=" '$words' on stdout;"
    done
    if [ -n "$problem" ]; then
        echo "$event, $name:$problem" >&2
        sed 's/^/  out: /' "$e2e_work/$dir.out" >&2
        sed 's/^/  err: /' "$e2e_work/$dir.err" >&2
        failures=$((failures + 1))
    fi
}

# No reader: under Wine no E: yet, found by neither; on Linux a folder named with --drive that is
# none, which is said to be no reader's drive.
mkdir -p "$e2e_work/empty"
none=()
none_words=("no cartridge reader was found" "plugged in" "labelled SFC" "--drive")
if [ "$mode" = linux ]; then
    none=(--drive "$e2e_work/empty")
    none_words=("$e2e_work/empty is not a cartridge reader's drive" "plugged in" "leave --drive out")
fi
run "$sfc_rom" none-rom "${none[@]}"
said "no reader" sfc-rom none-rom 5 "${none_words[@]}"
run "$sfc_save" none-save backup "${none[@]}"
said "no reader" sfc-save none-save 5 "${none_words[@]}"
# A drive named that is not there at all (no Q: under Wine, no such folder on Linux).
run "$sfc_rom" missing-drive-rom --drive Q:
said "missing drive" sfc-rom missing-drive-rom 5 "Q: does not exist" "leave --drive out"
run "$sfc_save" missing-drive-save backup --drive Q:
said "missing drive" sfc-save missing-drive-save 5 "Q: does not exist" "leave --drive out"

# Inputs that are missing, of the wrong size, or a directory, refused before any reader is sought.
head -c 1000 /dev/zero >"$e2e_work/short.sfc"
head -c 3145728 /dev/zero >"$e2e_work/rom-sized.srm"
mkdir -p "$e2e_work/folder.sfc"
run "$sfc_rom" missing-rom ../FULL_DUMP.SCF
said "missing input" sfc-rom missing-rom 2 "FULL_DUMP.SCF: no such file"
run "$sfc_rom" folder-rom ../folder.sfc
# sfc-rom checks a folder's game files: one without any is a mistake, in those words.
said "directory as input" sfc-rom folder-rom 2 "folder.sfc holds no game files"
run "$sfc_rom" short-rom ../short.sfc
said "wrong size" sfc-rom short-rom 3 "1000 bytes, where a full dump holds" "16777216 bytes"

serve
on_reader
run "$sfc_save" missing-save restore ../missing.srm "${drive[@]}"
said "missing input" sfc-save missing-save 6 "missing.srm: no such file"
run "$sfc_save" folder-save restore ../folder.sfc "${drive[@]}"
said "directory as input" sfc-save folder-save 6 "folder.sfc is a directory"
run "$sfc_save" short-save restore ../rom-sized.srm "${drive[@]}"
said "wrong size" sfc-save short-save 6 "rom-sized.srm is 3 MiB and this cartridge's battery RAM 8 KiB" \
    "it looks like a ROM, not a save; name this game's save"

# An output that exists, without --force.
mkdir -p "$e2e_work/exists"
echo mine >"$e2e_work/exists/taken.sfc"
echo mine >"$e2e_work/exists/taken.srm"
run "$sfc_rom" exists -o taken.sfc "${drive[@]}"
said "output exists" sfc-rom exists 2 "taken.sfc exists; --force replaces it"
run "$sfc_save" exists backup -o taken.srm "${drive[@]}"
said "output exists" sfc-save exists 2 "taken.srm exists; --force replaces it"
[ "$(cat "$e2e_work/exists/taken.sfc" "$e2e_work/exists/taken.srm")" = $'mine\nmine' ] ||
    fail "an output that exists was replaced"

# A read-only folder (read-only to root too: a read-only tmpfs): the direct read reads nothing of
# DUMP.ROM before it says so.
mkdir -p "$e2e_work/read-only"
if [ "$(id -u)" -eq 0 ]; then
    mount -t tmpfs -o ro,size=64k tmpfs "$e2e_work/read-only" || fail "cannot mount a read-only folder"
else
    chmod 555 "$e2e_work/read-only"
fi
: >"$log"
run "$sfc_rom" read-only "${drive[@]}"
said "read-only folder" sfc-rom read-only 6 "cannot write" "write it elsewhere"
grep -q '^read DUMP.ROM' "$log" && fail "sfc-rom read DUMP.ROM before finding the folder read-only: $(grep -c '^read DUMP.ROM' "$log") reads"
run "$sfc_save" read-only backup "${drive[@]}"
said "read-only folder" sfc-save read-only 6 "cannot write" "write it elsewhere"
if [ "$(id -u)" -eq 0 ]; then
    umount "$e2e_work/read-only" || fail "cannot unmount the read-only folder"
else
    chmod 755 "$e2e_work/read-only"
fi

# A full disk (a tmpfs of 64 KiB, for root only): what helps is said (space, or another folder).
# On Linux the room is found missing before the first read, when the game's files have no name
# yet: the folder is named, and nothing of DUMP.ROM read; Wine sets no room aside, so there the
# file being written when the disk filled is named. -o names the file itself.
if [ "$(id -u)" -eq 0 ]; then
    mkdir -p "$e2e_work/full"
    mount -t tmpfs -o size=64k tmpfs "$e2e_work/full" || fail "cannot mount a small folder"
    : >"$log"
    run "$sfc_rom" full "${drive[@]}"
    if [ "$mode" = linux ]; then
        said "full disk" sfc-rom full 6 "cannot write the game's files in this folder" \
            "free some space on its disk, or write it to another folder"
        grep -q '^read DUMP.ROM' "$log" && fail "sfc-rom read DUMP.ROM before finding the disk full"
    else
        said "full disk" sfc-rom full 6 "cannot write ONE VOICE.sfc" \
            "free some space on its disk, or write it to another folder"
    fi
    run "$sfc_rom" full -o mine.sfc "${drive[@]}"
    said "full disk" sfc-rom full 6 "cannot write mine.sfc" "free some space on its disk, or write it to another folder"
    umount "$e2e_work/full" || fail "cannot unmount the small folder"
fi

# Run from the reader's own drive: said so, not the system's bare refusal.
run "$sfc_rom" mnt "${drive[@]}"
mv "$e2e_work/mnt.out" "$e2e_work/own-rom.out" && mv "$e2e_work/mnt.err" "$e2e_work/own-rom.err"
said "the reader's own drive" sfc-rom own-rom 6 "on the reader's own drive" "run from another folder"
run "$sfc_save" mnt backup "${drive[@]}"
mv "$e2e_work/mnt.out" "$e2e_work/own-save.out" && mv "$e2e_work/mnt.err" "$e2e_work/own-save.err"
said "the reader's own drive" sfc-save own-save 6 "on the reader's own drive" "run from another folder"

# sfc-rom's files, then sfc-save's backup, in one folder: both are written, neither meets the other.
run "$sfc_rom" together "${drive[@]}"
[ "$status" -eq 0 ] || fail "sfc-rom in the shared folder: status $status: $(cat "$e2e_work/together.err")"
run "$sfc_save" together backup "${drive[@]}"
[ "$status" -eq 0 ] || fail "sfc-save backup after sfc-rom in one folder: status $status: $(cat "$e2e_work/together.err")"
cmp -s "$e2e_work/game.srm" "$e2e_work/together/ONE VOICE.srm" || fail "sfc-rom's save file is not the RAM"
backups=("$e2e_work/together/ONE VOICE ("[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]" "[0-9][0-9][0-9][0-9]").srm")
[ -f "${backups[0]}" ] || fail "no backup named 'ONE VOICE (YYYY-MM-DD HHMM).srm': $(ls "$e2e_work/together")"
cmp -s "$e2e_work/game.srm" "${backups[0]}" || fail "the backup is not the RAM"

# A restore of what the RAM holds: said so, no byte write sent, no earlier contents kept.
: >"$log"
run "$sfc_save" together restore "ONE VOICE.srm" "${drive[@]}"
[ "$status" -eq 0 ] || fail "an identical restore: status $status: $(cat "$e2e_work/together.err")"
grep -qF "The battery RAM already holds ONE VOICE.srm: nothing was written" "$e2e_work/together.out" ||
    fail "an identical restore does not say so: $(cat "$e2e_work/together.out")"
grep -q '^write CMD.CMD 0x[0-9a-f]* [0-9]* 5a0f03' "$log" && fail "an identical restore sent byte writes"
ls "$e2e_work/together" | grep -q before-restore && fail "an identical restore kept the earlier contents"
unmount_reader

# Another program holds the reader: a slow direct read in the background, the reader's lock held
# until the reader is unmounted under it (not cut short by the usual time limit). The traffic log
# is emptied first (the reader adds to it): the busy runs wait for the holder's own first read, as
# long as Wine takes to start it on a loaded machine, never for a read of an earlier run.
: >"$log"
serve --rate 0.05
on_reader
run_seconds=900 run "$sfc_rom" holder "${drive[@]}" &
holder=$!
wait_for_line "$log" '^read DUMP.ROM' 120 || fail "the direct read that holds the reader never began reading"
run "$sfc_rom" busy-rom -o busy.sfc "${drive[@]}"
said "reader busy" sfc-rom busy-rom 5 "sfc-rom (pid " "is using the reader" "try again"
run "$sfc_save" busy-save backup "${drive[@]}"
said "reader busy" sfc-save busy-save 5 "sfc-rom (pid " "is using the reader" "try again"
unmount_reader
wait "$holder"

if [ "$failures" -gt 0 ]; then
    fail "$failures runs did not say what the table says ($mode)"
fi
echo "PASS: every event said one way by sfc-rom and sfc-save ($mode)"
