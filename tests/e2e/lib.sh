# Shared steps of the end-to-end scripts: a scratch directory, the reader mounted with FUSE, a
# throw-away Wine prefix, and cleanup that runs however a script ends. Sourced, not run.

readonly SKIP=77   # CTest's SKIP_RETURN_CODE for these tests

e2e_work=""
e2e_reader_pid=""
e2e_mount=""
e2e_wine_prefix=""

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

skip() {
    echo "SKIP: $*"
    exit "$SKIP"
}

require_fuse() {
    [ -c /dev/fuse ] && [ -r /dev/fuse ] && [ -w /dev/fuse ] || skip "no usable /dev/fuse on this machine"
    command -v fusermount3 >/dev/null || skip "fusermount3 is not installed (package fuse3)"
}

require_wine() {
    command -v wine >/dev/null && command -v wineserver >/dev/null ||
        skip "Wine is not installed (packages wine64 and wine)"
}

# Every run gets a fresh scratch directory, removed on exit (never across a live mount).
make_work_dir() {
    e2e_work=$(mktemp -d "${TMPDIR:-/tmp}/tavo-e2e.XXXXXX") || fail "cannot make a scratch directory"
    trap cleanup EXIT
    trap 'exit 130' INT TERM
}

cleanup() {
    local status=$?
    if [ -n "$e2e_wine_prefix" ]; then
        WINEPREFIX=$e2e_wine_prefix wineserver -k 2>/dev/null
        WINEPREFIX=$e2e_wine_prefix wineserver -w 2>/dev/null
    fi
    if [ -n "$e2e_mount" ]; then
        # The reader may still be busy with a just-killed client; give the unmount a few tries.
        local try
        for try in 1 2 3 4 5 6 7 8 9 10; do
            fusermount3 -u "$e2e_mount" 2>/dev/null && break
            grep -qF " $e2e_mount " /proc/self/mountinfo || break
            sleep 0.2
        done
    fi
    if [ -n "$e2e_reader_pid" ]; then
        kill "$e2e_reader_pid" 2>/dev/null
        wait "$e2e_reader_pid" 2>/dev/null
    fi
    if [ -n "$e2e_work" ]; then
        if [ -n "$e2e_mount" ] && grep -qF " $e2e_mount " /proc/self/mountinfo; then
            echo "warning: $e2e_mount is still mounted; leaving $e2e_work in place" >&2
        else
            rm -rf --one-file-system "$e2e_work"
        fi
    fi
    exit "$status"
}

# mount_reader SFC_READER IMAGE LOG [OPTIONS...]: serves IMAGE at $e2e_work/mnt, logging its
# traffic to LOG, with sfc-reader's OPTIONS.
mount_reader() {
    local reader=$1 image=$2 log=$3
    shift 3
    e2e_mount=$e2e_work/mnt
    mkdir -p "$e2e_mount"
    "$reader" --log "$log" "$@" "$image" "$e2e_mount" >"$e2e_work/reader.out" 2>&1 &
    e2e_reader_pid=$!
    # Usable a few tens of milliseconds after start; a mount point alone is no proof it serves.
    local waited
    for waited in $(seq 100); do
        [ -e "$e2e_mount/T-DRIVER.DMP" ] && return 0
        kill -0 "$e2e_reader_pid" 2>/dev/null || break
        sleep 0.05
    done
    cat "$e2e_work/reader.out" >&2
    fail "sfc-reader did not come up on $e2e_mount"
}

# Checks that the reader is still serving, i.e. did not crash under what it was sent.
reader_alive() {
    kill -0 "$e2e_reader_pid" 2>/dev/null && [ -e "$e2e_mount/T-DRIVER.DMP" ]
}

wine_environment() {
    export WINEARCH=win64 WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    unset DISPLAY WAYLAND_DISPLAY
}

# make_wine_prefix CACHE_DIR: a prefix of our own at $e2e_work/prefix, copied from a ready one
# kept in CACHE_DIR (made once per Wine version; a copy costs a second, a new prefix several).
# The ready prefix already declares drive D: fixed ("hd") and E: removable ("floppy"), nothing
# mapped to either yet, and limits +relay traces to a program's own console and file writes.
make_wine_prefix() {
    local cache_root=$1
    wine_environment
    local version
    version=$(wine --version 2>/dev/null) || fail "wine --version failed"
    local ready=$cache_root/${version// /_}-d-fixed-e-removable
    mkdir -p "$cache_root"
    (
        flock 9
        [ -e "$ready/.tavo-ready" ] && exit 0
        rm -rf "$ready" "$ready.new"
        export WINEPREFIX=$ready.new
        wine wineboot -i >"$cache_root/wineboot.log" 2>&1 || { cat "$cache_root/wineboot.log" >&2; exit 1; }
        wine reg add 'HKLM\Software\Wine\Drives' /v d: /t REG_SZ /d hd /f >/dev/null 2>&1 || exit 1
        wine reg add 'HKLM\Software\Wine\Drives' /v e: /t REG_SZ /d floppy /f >/dev/null 2>&1 || exit 1
        wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
            /d 'WriteFile;WriteConsoleA;WriteConsoleW' /f >/dev/null 2>&1 || exit 1
        # The console host's own writes to the terminal are not the program's.
        wine reg add 'HKCU\Software\Wine\Debug' /v RelayFromExclude /t REG_SZ \
            /d 'conhost.exe;kernelbase;kernel32' /f >/dev/null 2>&1 || exit 1
        # The registry reaches disk when the server ends on its own.
        wineserver -w
        touch "$WINEPREFIX/.tavo-ready"
        mv "$WINEPREFIX" "$ready"
    ) 9>"$cache_root/.lock" || fail "cannot make a Wine prefix"
    e2e_wine_prefix=$e2e_work/prefix
    cp -a "$ready" "$e2e_wine_prefix" || fail "cannot copy the Wine prefix"
    export WINEPREFIX=$e2e_wine_prefix
}

# map_reader_drive [FIXED_DIR]: maps the mounted reader as drive E: and, when given, FIXED_DIR as
# the fixed drive D:. Wine reads drive types and labels only when its server starts, so any server
# of this prefix is stopped first.
map_reader_drive() {
    ln -sfn "$e2e_mount" "$WINEPREFIX/dosdevices/e:"
    [ $# -eq 0 ] || ln -sfn "$1" "$WINEPREFIX/dosdevices/d:"
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    return 0
}

# run_tavo TAVO_EXE OUT [ERR]: runs the program in a fresh working directory $e2e_work/run with its
# standard output through a pipe (a terminal would get Wine's cursor sequences) into OUT and its
# standard error (Wine's traces) into ERR; leaves the exit status in tavo_status. A hung run is
# ended here, so that cleanup still runs.
run_tavo() {
    local exe=$1 out=$2 err=${3:-/dev/stderr}
    mkdir -p "$e2e_work/run"
    (cd "$e2e_work/run" && timeout -k 5 120 wine "$exe" </dev/null 2>"$err" | cat >"$out"; exit "${PIPESTATUS[0]}")
    tavo_status=$?
    [ "$tavo_status" -ne 124 ] || fail "tavo.exe did not finish within 120 s"
}

# build_date_of OUT: the build date between "TAVO(" and ")" of the banner, checked for the form
# the compiler's date macro gives ("Dec  4 2026").
build_date_of() {
    local banner
    banner=$(head -c 16 "$1")
    [ "${banner:0:5}" = "TAVO(" ] || fail "the output does not start with TAVO(: $(head -c 60 "$1" | od -c | head -3)"
    local date=${banner:5:11}
    [[ $date =~ ^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\ [\ 123][0-9]\ [0-9]{4}$ ]] ||
        fail "the banner's build date '$date' is not of the form 'Mmm dd yyyy'"
    printf '%s' "$date"
}

# expect_same_bytes WHAT EXPECTED ACTUAL
expect_same_bytes() {
    cmp -s "$2" "$3" && return 0
    echo "expected $1:" >&2
    od -c "$2" | head -8 >&2
    echo "actual $1:" >&2
    od -c "$3" | head -8 >&2
    cmp "$2" "$3" >&2
    fail "$1 differs"
}
