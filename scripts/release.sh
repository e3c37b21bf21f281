#!/usr/bin/env bash
# Builds the release into dist/: the Windows zip, the Linux tarball, the Debian package, the
# source tarball and their SHA256SUMS. The same commit gives the same bytes on any machine: every date comes from the last
# commit, the tree's path is mapped out of the binaries, archive entries are sorted with fixed
# owners, modes and times.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
say "Checking the packages a release needs"
install_missing "${build_packages[@]}" "${release_packages[@]}"
# The Windows programs compile pugixml from Debian's source, which is fetched once into build/.
fetch_pugixml_source build/pugixml

root=$PWD
# gcc (for __DATE__ in tavo's banner), ld (for the Windows programs' PE timestamp) and CPack's
# Debian package take their dates from SOURCE_DATE_EPOCH; zip stores local time, hence UTC.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) || {
    echo "release.sh builds a release from a git checkout: its dates are the last commit's" >&2
    exit 1
}
# The source tarball is the commit's, so the programs beside it must be built from exactly that.
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "release.sh: the tree has changes that are not committed; commit or stash them first," >&2
    echo "so that the programs are built from the source the release ships" >&2
    exit 1
fi
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022
jobs=$(nproc)
build=$root/build/dist
stage=$build/stage
rm -rf "$build" dist
mkdir -p "$stage" dist

# CMake hands its flags to the shell as they are written: the tree's path is quoted for it, so
# that a path with a space stays one flag.
prefix_map=-ffile-prefix-map=$(printf %q "$root/")=

configure_and_build() {
    local tree=$1
    shift
    cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Release -DTAVO_TESTS=OFF \
        "-DCMAKE_CXX_FLAGS=$prefix_map" "$@" >/dev/null
    cmake --build "$tree" -j"$jobs" >/dev/null
}

# A program for Windows may import only DLLs that every Windows has: the rest is linked in.
check_windows_imports() {
    local program dll
    for program in "$@"; do
        for dll in $(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p'); do
            case ${dll,,} in
            kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | winmm.dll | ws2_32.dll | \
                bcrypt.dll | shell32.dll | ole32.dll | ntdll.dll) ;;
            *)
                echo "$program imports $dll, which Windows does not provide" >&2
                return 1
                ;;
            esac
        done
    done
}

say "Building the Windows programs in $build/windows (a few minutes)"
configure_and_build "$build/windows" --toolchain "$root/cmake/mingw-w64.cmake"
say "Building the Linux programs in $build/linux"
configure_and_build "$build/linux" -DCMAKE_INSTALL_PREFIX=/usr
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/linux/CMakeCache.txt")
windows=tavo-$version-windows-x86_64
linux=tavo-$version-linux-x86_64

say "Packing $windows.zip, $linux.tar.gz, $linux.deb and the source tarball into dist/"
cmake --install "$build/windows" --prefix "$stage/$windows" --strip >/dev/null
check_windows_imports "$stage/$windows"/*.exe
cmake --install "$build/linux" --prefix "$stage/$linux" --strip >/dev/null
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

# zip -X leaves out owners and extra times; -D the folder entries, whose order zip would choose.
(cd "$stage" && find "$windows" -type f | sort | zip -q -X -D -9 "$root/dist/$windows.zip" -@)
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    -cf - "$linux" | gzip -9 -n >"dist/$linux.tar.gz"
(cd "$build/linux" && cpack -G DEB -B "$build/deb" >/dev/null)
cp "$build/deb/$linux.deb" dist/
# The source of the commit, beside the programs built from it: what anyone needs to rebuild them,
# also against changed copies of the LGPL libraries linked into the Windows programs.
git archive --format=tar --prefix="tavo-$version/" HEAD | gzip -9 -n >"dist/tavo-$version-source.tar.gz"

say "Done: dist/ holds these, with SHA256SUMS:"
(cd dist && sha256sum "$windows.zip" "$linux.tar.gz" "$linux.deb" "tavo-$version-source.tar.gz" >SHA256SUMS)
cat dist/SHA256SUMS
