#!/usr/bin/env bash
# sfc-rom --picture on the dump of each demo game: the SVG parses as XML, a real renderer
# (librsvg's rsvg-convert) draws it, and the PNG's pixels have the right colour where the board
# puts ROM, battery RAM and open bus; a LoROM and a HiROM game differ where their maps do; a bank
# wiped to 0xFF is drawn in the colour for unexplained data; and the picture is one of the set of
# files a run writes, under the same rules.
#
# usage: picture_svg.sh SFC_ROM TAVO_DEMO GAME_DIR "NAME MAP ROM_KIB RAM_KIB"...
set -u -o pipefail

sfc_rom=${1:-}
tavo_demo=${2:-}
game_dir=${3:-}
[ $# -ge 4 ] || { echo "usage: $0 SFC_ROM TAVO_DEMO GAME_DIR \"NAME MAP ROM_KIB RAM_KIB\"..." >&2; exit 1; }
shift 3
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
command -v rsvg-convert >/dev/null || { echo "SKIP: rsvg-convert is not installed (package librsvg2-bin)"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/sfc-rom-picture.XXXXXX") || exit 1
# Never the DAT files of the user's data folder.
export XDG_DATA_HOME=$work/data
trap 'rm -rf "$work"' EXIT
failures=0

failed() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The Okabe-Ito colours doc/programs.md gives each kind of cell.
declare -A colour=([rom]=0072b2 [mirror]=56b4e9 [ram]=009e73 [open]=f0e442 [unread]=cc79a7
                   [unexplained]=d55e00)

# render NAME: NAME.svg parsed as XML and drawn to NAME.png; failures say why.
render() {
    python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$work/$1.svg" ||
        { failed "$1.svg is not well-formed XML"; return 1; }
    rsvg-convert -o "$work/$1.png" "$work/$1.svg" || { failed "rsvg-convert could not draw $1.svg"; return 1; }
}

# expect_cells NAME BANK:OFFSET=KIND...: the colour at the middle of each cell of NAME.png, noted
# for check_cells.
expect_cells() {
    local name=$1
    shift
    echo "$name $*" >>"$work/cells"
}

# check_cells: every noted cell, each PNG decoded once (in pure Python, the decoding is most of
# this test's time). The layout is the picture's: cells 24 by 4 pixels, bank rows from y 64,
# columns from x 48.
check_cells() {
    [ -s "$work/cells" ] || return 0
    python3 - "$work" 2>"$work/colours.err" <<'PYTHON' || failed "$(cat "$work/colours.err")"
import struct, sys, zlib

def add_bytes(a, b):
    """Two rows added byte by byte, modulo 256, as whole numbers: PNG's Up filter at C speed."""
    low, high = int.from_bytes(b"\x7f" * len(a), "big"), int.from_bytes(b"\x80" * len(a), "big")
    x, y = int.from_bytes(a, "big"), int.from_bytes(b, "big")
    return bytearray((((x & low) + (y & low)) ^ ((x ^ y) & high)).to_bytes(len(a), "big"))

def pixels(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour_type in (2, 6) and interlace == 0, "an unexpected PNG format"
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    step = 4 if colour_type == 6 else 3
    raw, rows, stride, prior = zlib.decompress(idat), [], width * step, bytearray(width * step)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 2:
            line = add_bytes(line, prior)
        elif kind != 0:
            for i in range(stride):
                a = line[i - step] if i >= step else 0
                b = prior[i]
                c = prior[i - step] if i >= step else 0
                if kind == 1: line[i] = (line[i] + a) & 0xFF
                elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 0xFF
                elif kind == 4:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(line)
        prior = line
    return rows, step

wanted = {}
for line in open(sys.argv[1] + "/cells"):
    name, *cells = line.split()
    wanted.setdefault(name, []).extend(cells)
wrong = []
for name, cells in wanted.items():
    rows, step = pixels(f"{sys.argv[1]}/{name}.png")
    for want in cells:
        cell, colour = want.split("=")
        bank, offset = (int(part, 16) for part in cell.split(":"))
        x, y = 48 + (offset // 0x1000) * 24 + 12, 64 + bank * 4 + 2
        got = rows[y][x * step:x * step + 3].hex()
        if got != colour:
            wrong.append(f"{name}.png: {cell} is #{got}, not #{colour}")
if wrong:
    sys.stderr.write("; ".join(wrong))
    sys.exit(1)
PYTHON
}

# Where each demo game's board puts its ROM's first bytes and its battery RAM.
declare -A rom_cell=([lorom]=80:8000 [hirom]=C0:0000 [exhirom]=C0:0000)
declare -A ram_cell=([lorom]=70:0000 [hirom]=30:6000 [exhirom]=A0:6000)

lorom="" hirom=""
for game in "$@"; do
    read -r name map _ _ <<<"$game"
    "$tavo_demo" --game "$game_dir/demo-$name.sfc" --map "$map" --save "$game_dir/demo-$name.srm" \
        --cartridge "$work/$name.dump" >/dev/null || { failed "tavo-demo could not lay out $name"; continue; }
    (cd "$work" && "$sfc_rom" -o "$name.sfc" --picture "$name.svg" "$name.dump" >"$name.out" 2>&1) ||
        { failed "sfc-rom --picture on $name: $(cat "$work/$name.out")"; continue; }
    render "$name" || continue
    # Bank 00's lower half: open bus on every board.
    expect_cells "$name" "${rom_cell[$map]}=${colour[rom]}" "${ram_cell[$map]}=${colour[ram]}" \
        "00:0000=${colour[open]}" "7E:0000=${colour[open]}"
    [ "$map" = lorom ] && lorom=$name
    [ "$map" = hirom ] && hirom=$name
done

# Where LoROM puts its ROM HiROM shows a mirror, and the other way round.
if [ -n "$lorom" ] && [ -n "$hirom" ]; then
    expect_cells "$lorom" "80:8000=${colour[rom]}" "C0:0000=${colour[mirror]}"
    expect_cells "$hirom" "80:8000=${colour[mirror]}" "C0:0000=${colour[rom]}"
else
    failed "no LoROM and HiROM demo game among: $*"
fi

# A HiROM bank wiped to 0xFF disagrees with the mirrors of its offsets: unexplained, the verdict
# a mismatch; the next bank is still ROM.
if [ -n "$hirom" ]; then
    cp "$work/$hirom.dump" "$work/wiped.dump"
    python3 -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(0xC50000); f.write(b"\xff" * 0x10000)' \
        "$work/wiped.dump"
    (cd "$work" && "$sfc_rom" -o wiped.sfc --picture wiped.svg wiped.dump >wiped.out 2>&1)
    status=$?
    [ "$status" -eq 1 ] || failed "the wiped dump: exit status $status, expected 1"
    render wiped && expect_cells wiped "C5:0000=${colour[unexplained]}" "C5:F000=${colour[unexplained]}" \
        "C6:0000=${colour[rom]}" "05:8000=${colour[mirror]}"
fi

# The picture is one of the set: never replaced without --force, never the ROM file's or the save
# file's name however the path reaches it, and a link in its place is replaced, not followed.
if [ -n "$hirom" ]; then
    mkdir "$work/set"
    echo old >"$work/set/taken.svg"
    (cd "$work/set" && "$sfc_rom" -o game.sfc --picture taken.svg "../$hirom.dump" >/dev/null 2>&1)
    status=$?
    [ "$status" -eq 2 ] || failed "--picture onto a file: exit status $status, expected 2"
    [ "$(ls "$work/set")" = taken.svg ] && [ "$(cat "$work/set/taken.svg")" = old ] ||
        failed "--picture onto a file wrote something: $(ls "$work/set")"
    (cd "$work/set" && "$sfc_rom" -o GAME.SVG --picture game.svg "../$hirom.dump" >/dev/null 2>&1)
    status=$?
    [ "$status" -eq 2 ] || failed "--picture of the ROM file's name: exit status $status, expected 2"
    # The same file reached by two paths is one file even with --force: the ROM is never drawn over.
    mkdir "$work/set/out"
    ln -s out "$work/set/alias"
    echo rom >"$work/set/out/game.sfc"
    for picture in out/game.srm ./out/GAME.SFC alias/game.sfc "$work/set/out/game.sfc."; do
        (cd "$work/set" && "$sfc_rom" --force -o out/game.sfc --picture "$picture" "../$hirom.dump" \
            >/dev/null 2>"$work/same.err")
        status=$?
        [ "$status" -eq 2 ] && grep -q "would be the" "$work/same.err" ||
            failed "--picture $picture beside -o out/game.sfc: exit status $status, expected 2"
        [ "$(cat "$work/set/out/game.sfc")" = rom ] && [ "$(ls "$work/set/out")" = game.sfc ] ||
            failed "--picture $picture beside -o out/game.sfc wrote something"
    done
    rm -r "$work/set/out" "$work/set/alias"
    echo target >"$work/target"
    ln -s "$work/target" "$work/set/link.svg"
    (cd "$work/set" && "$sfc_rom" --force -o game.sfc --picture link.svg "../$hirom.dump" >/dev/null 2>&1) ||
        failed "--picture --force over a link failed"
    [ "$(cat "$work/target")" = target ] || failed "--picture wrote through a link"
    [ -f "$work/set/link.svg" ] && [ ! -L "$work/set/link.svg" ] || failed "the link was not replaced by the picture"
fi

check_cells
[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "PASS: pictures of $# demo games"
