#!/usr/bin/env bash
# Sets up, builds tavo.exe and the Linux programs, and runs every test: all of them on the
# release build (the end-to-end runs under Wine and FUSE among them), then the unit suites
# again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
install_missing "${build_packages[@]}" "${test_packages[@]}"
fetch_libretro_core build/libretro-core

jobs=$(nproc)
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$jobs"
cmake --preset release >/dev/null
cmake --build --preset release -j"$jobs"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j"$jobs"

ctest --preset release -j"$jobs"
ctest --preset sanitize -j"$jobs" --label-exclude e2e
