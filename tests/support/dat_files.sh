# DAT files that hold a test game's ROM, for the scripts that run sfc-rom on it (sourced).

# dat_crc32 FILE: its CRC-32, from the trailer gzip writes (little-endian, as od reads it here).
dat_crc32() {
    gzip -c <"$1" | tail -c 8 | head -c 4 | od -An -tx4 | tr -d ' '
}

# dat_logiqx FILE GAME_NAME ROM SHA1: a Logiqx DAT that holds ROM (its size and CRC32) as the
# game named (XML-escaped already), with that SHA-1, beside an entry of another game.
dat_logiqx() {
    local size crc
    size=$(stat -c %s "$3")
    crc=$(dat_crc32 "$3")
    cat >"$1" <<EOF
<?xml version="1.0"?>
<!DOCTYPE datafile PUBLIC "-//Logiqx//DTD ROM Management Datafile//EN" "http://www.logiqx.com/Dats/datafile.dtd">
<datafile>
	<header><name>Test &amp; Co</name><version>20261215</version></header>
	<game name="Other Game (Europe)"><rom name="Other.sfc" size="$size" crc="0badf00d"/></game>
	<game name="$2"><rom sha1="$4" crc="$crc" status="verified" size="$size" name="x.sfc"/></game>
</datafile>
EOF
}

# dat_clrmamepro FILE GAME_NAME ROM SHA1: the same in the clrmamepro form.
dat_clrmamepro() {
    cat >"$1" <<EOF
clrmamepro (
	name "Test Text"
	version 20261215
)
game (
	name "Other Game (Europe)"
	rom ( name "Other.sfc" size 9 crc 0badf00d )
)
game (
	name "$2"
	rom ( name "x.sfc" size $(stat -c %s "$3") crc $(dat_crc32 "$3") sha1 $4 )
)
EOF
}
