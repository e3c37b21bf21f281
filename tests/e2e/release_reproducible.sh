#!/usr/bin/env bash
# Builds the release twice, from two fresh clones of the committed tree at different paths (one
# with a space in it) and under different umasks and time zones, and checks that both give the
# same bytes; then that the Windows zip, unpacked alone, runs under Wine with no DLL missing and
# its README.txt has a section for each of its programs, that tavo's banner carries the last
# commit's date, and that the Debian package installs here and its programs run.
#
# usage: release_reproducible.sh SOURCE_TREE VERSION PREFIX_CACHE_DIR
set -u -o pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[ $# -eq 3 ] || fail "usage: $0 SOURCE_TREE VERSION PREFIX_CACHE_DIR"
source_tree=$1
version=$2
prefix_cache=$3
git -C "$source_tree" rev-parse --verify -q HEAD >/dev/null ||
    skip "$source_tree is no git checkout, and the release is built from commits"

make_work_dir
w=$e2e_work
echo "building the release of $(git -C "$source_tree" log -1 --format='%h (%cd)') twice"
git clone -q --no-local "$source_tree" "$w/first" || fail "cannot clone $source_tree"
git clone -q --no-local "$source_tree" "$w/second clone" || fail "cannot clone $source_tree"
# Nothing is shared between the two builds; they run side by side to halve the wait.
(cd "$w/first" && umask 022 && TZ=UTC bash scripts/release.sh >"$w/first.log" 2>&1) &
first=$!
(cd "$w/second clone" && umask 077 && TZ=Pacific/Auckland bash scripts/release.sh >"$w/second.log" 2>&1) &
second=$!
wait "$first" || { cat "$w/first.log" >&2; fail "the first release build failed"; }
wait "$second" || { cat "$w/second.log" >&2; fail "the second release build failed"; }

dist=$w/first/dist
for file in SHA256SUMS $(awk '{ print $2 }' "$dist/SHA256SUMS"); do
    cmp "$dist/$file" "$w/second clone/dist/$file" || fail "$file differs between the two builds"
done
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the artifacts"
echo "PASS: both builds gave the same bytes:"
cat "$dist/SHA256SUMS"

windows=tavo-$version-windows-x86_64
linux=tavo-$version-linux-x86_64
epoch=$(git -C "$source_tree" log -1 --format=%ct)
banner_date=$(LC_ALL=C TZ=UTC date -d "@$epoch" '+%b %e %Y')

# The zip alone: every program runs under Wine from an otherwise empty folder.
require_wine
mkdir "$w/unpacked"
unzip -q "$dist/$windows.zip" -d "$w/unpacked" || fail "cannot unpack $windows.zip"
for text in README.txt LICENSE.txt; do
    [ "$(grep -c $'\r$' "$w/unpacked/$windows/$text")" -eq "$(wc -l <"$w/unpacked/$windows/$text")" ] ||
        fail "$text has lines that do not end in CR LF"
done
make_wine_prefix "$prefix_cache"
run_tavo "$w/unpacked/$windows/tavo.exe" "$w/tavo.out"
printf 'TAVO(%s)Open device failed\r\n' "$banner_date" >"$w/tavo.expected"
expect_same_bytes "tavo.exe with no reader" "$w/tavo.expected" "$w/tavo.out"
[ "$tavo_status" -eq 36 ] || fail "tavo.exe exited with $tavo_status, expected 36"
for program in "$w/unpacked/$windows/"*.exe; do
    name=$(basename "$program" .exe)
    # A section of README.txt opens with the program's name; a program shipped without one leaves
    # its user with no word on how to run it or what its statuses mean.
    grep -q "^$name\.exe: " "$w/unpacked/$windows/README.txt" || fail "README.txt has no section for $name.exe"
    [ "$name" = tavo ] && continue
    out=$(cd "$w/run" && timeout -k 5 60 wine "$program" --version </dev/null | tr -d '\r')
    [ "$out" = "$name $version" ] || fail "$name.exe --version printed '$out'"
done
echo "PASS: the zip's programs run under Wine alone; the banner shows $banner_date"

# The package: its dependencies hold here, and its programs run from a root of its own.
dpkg --dry-run -i "$dist/$linux.deb" >"$w/dpkg.out" 2>&1 || { cat "$w/dpkg.out" >&2; fail "dpkg would not install $linux.deb"; }
dpkg-deb -x "$dist/$linux.deb" "$w/root" || fail "cannot unpack $linux.deb"
for program in "$w/root/usr/bin/"*; do
    name=$(basename "$program")
    [ -f "$w/root/usr/share/man/man1/$name.1.gz" ] || fail "$name has no man page"
    [ "$name" = tavo ] && continue
    out=$("$program" --version) || fail "$name --version failed"
    [ "$out" = "$name $version" ] || fail "$name --version printed '$out'"
done
(cd "$w/run" && timeout 60 "$w/root/usr/bin/tavo" >"$w/linux-tavo.out")
status=$?
printf 'TAVO(%s)Open device failed\n' "$banner_date" >"$w/linux-tavo.expected"
expect_same_bytes "the Linux tavo with no reader" "$w/linux-tavo.expected" "$w/linux-tavo.out"
[ "$status" -eq 36 ] || fail "the Linux tavo exited with $status, expected 36"
[ -f "$w/root/usr/share/doc/tavo/copyright" ] || fail "the package carries no license"
echo "PASS: the package installs here and its programs run"
