# Sourced by the other scripts: installs the Debian packages they need, only those missing.
# apt-get runs as root, or through sudo for another user.

# say TEXT: says what a script is doing now, after the minutes and seconds since it began.
say() {
    printf '[%d:%02d] %s\n' $((SECONDS / 60)) $((SECONDS % 60)) "$*"
}

install_missing() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "Installing ${#missing[@]} packages with apt-get (a minute or more): ${missing[*]}"
    local as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    "${as_root[@]}" apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
            "${missing[@]}" >/dev/null
}

# What building tavo, sfc-rom (zlib, libgcrypt, pugixml for DAT files), the virtual reader and
# the demo games (65816 assembly: cc65) takes.
build_packages=(cmake make g++ pkg-config libblkid-dev libmount-dev libfuse3-dev zlib1g-dev
                libgcrypt20-dev libpugixml-dev cc65)
# What the tests take besides: GoogleTest, the Windows cross compiler and the libraries
# sfc-rom.exe links statically, Wine, FUSE, clang for the fuzz target, the libretro declarations
# of the emulator tests' frontend, for the runs through a loop device the ext4 tools, losetup
# and mount, and unshare; python3 to parse sfc-rom's JSON; librsvg's rsvg-convert, which draws
# sfc-rom's pictures; and for the release test git (it clones the committed tree) and unzip (it
# runs the zip's programs as unpacked).
test_packages=(libgtest-dev g++-mingw-w64-x86-64 libz-mingw-w64-dev libgcrypt-mingw-w64-dev wine64
               wine fuse3 clang libclang-rt-dev retroarch-dev e2fsprogs mount util-linux python3
               git unzip librsvg2-bin)
# What scripts/release.sh takes besides: the Windows cross compiler and the libraries linked into
# the Windows programs (their license texts come from these packages too), zip, and for the Debian
# package dpkg-shlibdeps and file; git, whose last commit gives the dates and the source.
release_packages=(g++-mingw-w64-x86-64 libz-mingw-w64-dev libgcrypt-mingw-w64-dev
                  libgpg-error-mingw-w64-dev zip dpkg-dev file git)

# The SFC emulator core the emulator tests run the demo games in. Its package depends on a
# libretro frontend, which the tests bring themselves (tests/emu/emu_run), so unless the package
# is installed its files are unpacked into DIR (build/libretro-core, where CMake looks) without
# that dependency. A core that cannot be had leaves the emulator tests reported as skipped.
libretro_core_package=libretro-bsnes-mercury-accuracy
fetch_libretro_core() {
    local dir=$1
    local core=usr/lib/$(gcc -print-multiarch)/libretro/bsnes_mercury_accuracy_libretro.so
    [ -f "/$core" ] || [ -f "$dir/$core" ] && return 0
    local download
    download=$(mktemp -d) || return 0
    local as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    # A fresh machine may not have the package lists yet.
    (cd "$download" && apt-get download -qq "$libretro_core_package" 2>/dev/null) ||
        { "${as_root[@]}" apt-get update -qq &&
            (cd "$download" && apt-get download -qq "$libretro_core_package" 2>/dev/null); } ||
        echo "Could not download $libretro_core_package: the emulator tests will be skipped"
    local package
    for package in "$download"/*.deb; do
        [ -f "$package" ] && mkdir -p "$dir" && dpkg-deb -x "$package" "$dir"
    done
    rm -rf "$download"
    return 0
}

# The XML parser the DAT files are read with: Linux links Debian's libpugixml-dev, the Windows
# programs compile it from the source of Debian's pugixml package, which is fetched with apt-get
# into DIR (build/pugixml, where CMake looks) and unpacked with Debian's patches applied. The
# fetch keeps its source list and package lists to itself, so the machine's own are left as they
# are: one deb-src line for the mirror and suite the machine already uses. dpkg-source comes with
# dpkg-dev, one of the release packages.
pugixml_source_package=pugixml
fetch_pugixml_source() {
    local dir
    dir=$(realpath -m "$1") || return 1
    [ -f "$dir/source/src/pugixml.cpp" ] && [ -f "$dir/source/debian/copyright" ] && return 0
    local codename mirror
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    mirror=$(apt-get indextargets --format '$(REPO_URI)' "Release: $codename" "Target-Of: deb" 2>/dev/null |
        head -n 1)
    if [ -z "$codename" ] || [ -z "$mirror" ]; then
        echo "Cannot fetch the $pugixml_source_package source: no Debian mirror for '$codename' in the machine's sources" >&2
        return 1
    fi
    rm -rf "$dir"
    mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/apt/sources.list.d" \
        "$dir/download" || return 1
    # Debian's archive key, where the machine's own sources may name it rather than trust it.
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg options=
    [ -f "$keyring" ] && options="[signed-by=$keyring] "
    echo "deb-src $options$mirror $codename main" >"$dir/apt/sources.list"
    local private=(-o "Dir::Etc::SourceList=$dir/apt/sources.list" -o "Dir::Etc::SourceParts=$dir/apt/sources.list.d"
                   -o "Dir::State::Lists=$dir/apt/lists" -o "Dir::Cache=$dir/apt/cache"
                   -o APT::Sandbox::User=root)
    [ "$(id -u)" -eq 0 ] || private=("${private[@]:0:8}")
    echo "Fetching the $pugixml_source_package source from $mirror $codename"
    apt-get "${private[@]}" update -qq &&
        (cd "$dir/download" && apt-get "${private[@]}" source --download-only -qq "$pugixml_source_package") &&
        dpkg-source --no-check -x "$dir"/download/*.dsc "$dir/source" >/dev/null || {
        echo "Could not fetch the $pugixml_source_package source into $dir" >&2
        return 1
    }
}
