#!/usr/bin/env bash
# Runs the DAT library's Windows test program under Wine: both forms of DAT file read through the
# Windows build of pugixml, from a folder with a non-ASCII name.
#
# usage: wine_dat.sh LOAD_DAT_EXE PREFIX_CACHE_DIR
set -u -o pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[ $# -eq 2 ] || fail "usage: $0 LOAD_DAT_EXE PREFIX_CACHE_DIR"
load_dat=$1
prefix_cache=$2

require_wine
[ -f "$load_dat" ] || fail "$load_dat does not exist: build the Windows programs first (cmake --preset windows && cmake --build --preset windows)"
make_work_dir
make_wine_prefix "$prefix_cache"

out=$(cd "$e2e_work" && timeout -k 5 120 wine "$load_dat" . </dev/null | tr -d '\r')
status=$?
echo "$out"
[ "$status" -eq 0 ] && [ "$(echo "$out" | tail -n 1)" = PASS ] || fail "load_dat.exe exited with $status"
[ -f "$e2e_work/Donn"$'\xC3\xA9'"es/1 logiqx.dat" ] || fail "the folder's UTF-8 name did not reach the file system as such"
echo "PASS: both forms of DAT read and matched under Wine"
