# Sourced by the other scripts: installs the Debian packages they need, only those missing.
# apt-get runs as root, or through sudo for another user.

install_missing() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    "${as_root[@]}" apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
            "${missing[@]}" >/dev/null
}

# What building tavo and the virtual reader takes.
build_packages=(cmake make g++ pkg-config libblkid-dev libmount-dev libfuse3-dev)
# What the tests take besides: GoogleTest, the Windows cross compiler, Wine and FUSE.
test_packages=(libgtest-dev g++-mingw-w64-x86-64 wine64 wine fuse3)
