#!/usr/bin/env bash
# Sets up, builds tavo.exe, sfc-rom.exe, sfc-save.exe and the Linux programs, and runs every test:
# on the release build (the end-to-end runs under Wine and FUSE and a short run of the ROM layer's
# fuzz target among them), then the unit suites again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and last the release built twice to check that it is reproducible.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
install_missing "${build_packages[@]}" "${test_packages[@]}" "${release_packages[@]}"
fetch_libretro_core build/libretro-core
fetch_pugixml_source build/pugixml

jobs=$(nproc)
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$jobs"
cmake --preset release >/dev/null
cmake --build --preset release -j"$jobs"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j"$jobs"
# The fuzz targets need clang and libFuzzer; without clang their tests report skipped.
if command -v clang++ >/dev/null; then
    CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_FUZZ=ON \
        -DTAVO_TESTS=OFF >/dev/null
    cmake --build build/fuzz -j"$jobs" --target rom_fuzz dat_fuzz
fi

ctest --preset release -j"$jobs" --label-exclude release
ctest --preset sanitize -j"$jobs" --label-exclude 'e2e|fuzz|release'
# The release built twice from fresh clones, on its own since it keeps every core busy;
# TAVO_SKIP_RELEASE_TEST=1 leaves it out.
if [ "${TAVO_SKIP_RELEASE_TEST:-0}" != 1 ]; then
    ctest --preset release -L release
fi
