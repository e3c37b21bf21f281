#!/usr/bin/env bash
# Reads and saves the cartridges whose chips must be told what to show, through the programs as a
# user runs them, over seeds of each fault: dirty contacts low (--flaky 0.0003) and high (0.01), a
# stuck data line, the reader killed mid-run and SIGTERM to the program, both timed from the
# reader's log (its first register write, or its first read where a step writes none, and a delay
# the seed sets). Each step (sfc-rom --drive, sfc-save backup, sfc-save restore) gets a fresh
# reader. Every status 0 is judged against the true game and save, and a restore by a backup
# after it (the new save once it says it restored it, the old one when it wrote nothing); a run
# that ends with a status that writes no file must have left none; wherever the reader lives to
# the end its log must show every register written back to its power-on value, and where a killed
# reader's log does not, the program must have said that the chip was left showing a part. A
# SIGTERM between a register write and its undo must end the run with status 7, a kill there with
# status 5 (a restore being written: 1). Prints a line of statuses a row, step and fault, each
# problem as it is met, and the counts; exits 1 on any problem.
#
# usage: bench/chips_sweep.sh [SEEDS [BOARD:KIB:RAM...]]   RAM: battery RAM bytes, 0 for none
#   default: 3 seeds; S-DD1 4 and 6 MiB, SPC7110 2 and 3 MiB and 5 MiB with its clock, SA-1 1, 2
#   and 4 MiB with battery RAM and without
# Builds sfc-rom, sfc-save, sfc-reader and make_test_game in the release tree first.
set -eu -o pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ -c /dev/fuse ] || { echo "no /dev/fuse on this machine: cannot sweep" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed to read the registers from the log" >&2; exit 1; }
(cd "$source_dir" && cmake --preset release >/dev/null &&
    cmake --build --preset release -j4 --target sfc-rom sfc-save sfc-reader make_test_game >/dev/null)
programs=$source_dir/build/release/programs
make_game=$(find "$source_dir/build/release" -name make_test_game -type f -perm -u+x | head -n 1)

source "$source_dir/bench/lib.sh"
source "$source_dir/tests/support/chip_registers.sh"

seeds=${1:-3}
[ $# -eq 0 ] || shift
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(sdd1:4096:8192 sdd1:6144:8192 spc7110:2048:8192 spc7110:3072:8192
    spc7110-rtc:5120:8192 sa1:1024:8192 sa1:1024:0 sa1:2048:8192 sa1:2048:0 sa1:4096:8192 sa1:4096:0)
faults=(flaky-low flaky-high stuck kill term)
steps=(rom backup restore)
# The reader's pace while a run is killed or interrupted (MB/s), so that its windows between a
# register write and its undo last long enough to be hit: a backup moves only its few KiB.
declare -A slow=([rom]=5 [backup]=0.1 [restore]=5)
# The most a strike waits after its trigger (hundredths of a second): about the longest window.
declare -A reach=([rom]=100 [backup]=25 [restore]=100)

problems=0 runs=0 windows=0
problem() {
    echo "  PROBLEM: $*"
    problems=$((problems + 1))
}

# fault_options FAULT SEED STEP: the reader's options for the fault.
fault_options() {
    case $1 in
    flaky-low) echo --flaky "0.0003,$2" ;;
    flaky-high) echo --flaky "0.01,$2" ;;
    stuck) echo --stuck-bit $(($2 % 8)) ;;
    kill | term) echo --rate "${slow[$3]}" ;;
    esac
}

# step_args STEP: what the program is given (it runs in $work/run, the truth one level up).
step_args() {
    case $1 in
    rom) echo "$programs/sfc-rom --drive $work/mnt --no-dat -o game.sfc" ;;
    backup) echo "$programs/sfc-save backup --drive $work/mnt -o backup.srm" ;;
    restore) echo "$programs/sfc-save restore ../other.srm --drive $work/mnt" ;;
    esac
}

# strike FAULT CLIENT LOG TRIGGER SEED: waits until the log holds a line TRIGGER matches (grep -E)
# or the client has ended, then a delay the seed sets (up to the step's reach), and kills the reader or sends
# the client SIGTERM. Sets struck_at, the log's lines at that moment (empty when it ended first).
strike() {
    local fault=$1 client=$2 log=$3 trigger=$4 seed=$5
    struck_at=""
    while ! grep -qE -- "$trigger" "$log" 2>/dev/null; do
        kill -0 "$client" 2>/dev/null || return 0
        sleep 0.01
    done
    sleep "0.$(printf '%02d' $((seed * 37 % ${reach[$step]})))"
    kill -0 "$client" 2>/dev/null || return 0
    struck_at=$(wc -l <"$log")
    # The client may end between the look and the strike: then nothing was struck.
    if [ "$fault" = kill ]; then
        if kill -0 "$client" 2>/dev/null && kill -KILL "$reader_pid" 2>/dev/null; then
            wait "$reader_pid" 2>/dev/null || true
        else
            struck_at=""
        fi
    else
        kill -TERM "$client" 2>/dev/null || struck_at=""
    fi
}

declare -A counts=() triggers=()
for row in "${rows[@]}"; do
    IFS=: read -r board kib ram <<<"$row"
    read -ra power_on <<<"$(power_on_registers "$board")"
    battery=", $ram bytes of battery RAM" noise_size=$ram
    [ "$ram" -gt 0 ] || battery=", no battery" noise_size=8192
    triggers=()
    for seed in $(seq "$seeds"); do
        truth=$work/truth
        mkdir -p "$truth"
        save_options=()
        if [ "$ram" -gt 0 ]; then
            "$make_game" "$board" $((kib * 1024)) "$truth/game.sfc" --save "$ram" "$truth/game.srm" --seed "$seed" >/dev/null
            save_options=(--save "$truth/game.srm")
        else
            "$make_game" "$board" $((kib * 1024)) "$truth/game.sfc" --seed "$seed" >/dev/null
        fi
        "$make_game" --noise "$noise_size" "$work/other.srm"
        for step in "${steps[@]}"; do
            for fault in "${faults[@]}"; do
                what="$board $kib KiB$battery, seed $seed: $step, $fault"
                log=$work/reader.log run=$work/run
                rm -rf "$log" "$run" && mkdir "$run"
                # shellcheck disable=SC2046
                serve_reader "$programs/sfc-reader" --log "$log" --game "$truth/game.sfc" --board "$board" \
                    "${save_options[@]}" $(fault_options "$fault" "$seed" "$step")
                # shellcheck disable=SC2046
                (cd "$run" && exec $(step_args "$step") >"$work/out" 2>&1) &
                client=$!
                struck_at=""
                if [ "$fault" = kill ] || [ "$fault" = term ]; then
                    strike "$fault" "$client" "$log" "${triggers[$step]:-^read DUMP}" "$seed"
                fi
                status=0
                wait "$client" || status=$?
                runs=$((runs + 1))
                lives=yes
                [ "$fault" != kill ] || [ -z "$struck_at" ] || lives=""
                # A restore is judged by what the RAM holds after it, while the reader serves: the
                # save, once it says it restored it; what it held, when it wrote nothing.
                check=- expected=""
                if [ "$status" -eq 0 ] || grep -q '^Restored ' "$work/out"; then
                    expected=$work/other.srm
                elif [ "$status" -eq 7 ] || [ "$status" -ge 128 ]; then
                    expected=$truth/game.srm
                fi
                if [ "$step" = restore ] && [ -n "$lives" ] && [ "$ram" -gt 0 ] && [ -n "$expected" ]; then
                    (cd "$run" && "$programs/sfc-save" backup --drive "$work/mnt" -o check.srm >>"$work/out" 2>&1) &&
                        check=0 || check=$?
                fi
                unmount
                counts["$row $step $fault $status"]=$((${counts["$row $step $fault $status"]:-0} + 1))

                # The first runs of a step (low flakiness) tell what to time a strike from.
                grep -q '^register write' "$log" && triggers[$step]='^register write'
                in_window=""
                head -n "${struck_at:-0}" "$log" >"$work/struck.log"
                if grep -q '^register write' "$work/struck.log" && ! registers_left "$work/struck.log" "${power_on[@]}" >/dev/null; then
                    in_window=yes
                    windows=$((windows + 1))
                fi

                case $step in
                rom)
                    if [ "$status" -eq 0 ]; then
                        cmp -s "$run/game.sfc" "$truth/game.sfc" || problem "$what: FALSE SUCCESS, the game differs"
                        if [ "$ram" -gt 0 ]; then
                            cmp -s "$run/game.srm" "$truth/game.srm" || problem "$what: FALSE SUCCESS, the save differs"
                        elif [ -e "$run/game.srm" ]; then
                            problem "$what: FALSE SUCCESS, a save written for a game without battery RAM"
                        fi
                    elif [ "$status" -ne 1 ] && [ "$status" -ne 6 ] && [ -n "$(ls -A "$run")" ]; then
                        problem "$what: status $status with files left: $(ls -A "$run")"
                    fi
                    ;;
                backup)
                    if [ "$status" -eq 0 ]; then
                        { [ "$ram" -gt 0 ] && cmp -s "$run/backup.srm" "$truth/game.srm"; } ||
                            problem "$what: FALSE SUCCESS, the backup differs from the battery RAM"
                    elif [ "$status" -ne 1 ] && [ "$status" -ne 6 ] && [ -e "$run/backup.srm" ]; then
                        problem "$what: status $status with backup.srm left"
                    fi
                    ;;
                restore)
                    if [ "$ram" -eq 0 ] && { [ "$status" -eq 0 ] || [ "$status" -eq 7 ]; }; then
                        problem "$what: FALSE SUCCESS, status $status restoring a game without battery RAM"
                    elif [ "$check" = 0 ]; then
                        cmp -s "$run/check.srm" "$expected" ||
                            problem "$what: FALSE SUCCESS, status $status but the RAM does not hold $(basename "$expected")"
                    elif [ "$check" != - ]; then
                        echo "  unchecked: $what: status $status, the backup after it status $check"
                    fi
                    ;;
                esac
                if [ -n "$lives" ]; then
                    left=$(registers_left "$log" "${power_on[@]}") ||
                        problem "$what: status $status, the reader's log leaves registers changed: $left"
                elif ! left=$(registers_left "$log" "${power_on[@]}") &&
                    ! grep -q "the cartridge's chip was left showing .*: unplug" "$work/out"; then
                    problem "$what: status $status, the reader killed with $left, and no word of the chip left showing"
                fi
                if [ "$fault" = term ] && [ -n "$in_window" ] && [ "$status" -ne 7 ]; then
                    problem "$what: SIGTERM between a register write and its undo ended with status $status, not 7"
                fi
                # A restore whose RAM was being written when the reader went ends unverified (1).
                if [ "$fault" = kill ] && [ -n "$in_window" ] && [ "$status" -ne 5 ] &&
                    ! { [ "$step" = restore ] && [ "$status" -eq 1 ]; }; then
                    problem "$what: the reader killed between a register write and its undo: status $status"
                fi
            done
        done
    done
    for step in "${steps[@]}"; do
        line=$(printf '%-12s %5s KiB %-6s %-8s' "$board" "$kib" "${ram/#0/none}" "$step")
        for fault in "${faults[@]}"; do
            summary=""
            for key in "${!counts[@]}"; do
                [[ $key == "$row $step $fault "* ]] && summary+=" ${key##* }x${counts[$key]}"
            done
            line+="  $fault:${summary:- -}"
        done
        echo "$line"
    done
done
echo "runs: $runs; kills and interrupts that struck between a register write and its undo: $windows; problems: $problems"
[ "$problems" -eq 0 ]
