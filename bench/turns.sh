# Two commands timed against each other, for the benchmarks that compare: each round runs both,
# taking turns at going first, and the medians tell. Sourced, not run.

# time_of CMD...: the microseconds of one run.
time_of() {
    local start end
    start=$(date +%s%N)
    "$@"
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

# median_ms <TIMES: the median of times in microseconds, in milliseconds.
median_ms() {
    sort -n | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m / 1000 }'
}

# take_turns ROUNDS A_TIMES A B_TIMES B: ROUNDS rounds of the commands A and B, A first in even
# rounds; each run's time into its file.
take_turns() {
    local rounds=$1 a_times=$2 a=$3 b_times=$4 b=$5 round
    : >"$a_times"
    : >"$b_times"
    for ((round = 0; round < rounds; ++round)); do
        if ((round % 2)); then
            time_of "$b" >>"$b_times"
            time_of "$a" >>"$a_times"
        else
            time_of "$a" >>"$a_times"
            time_of "$b" >>"$b_times"
        fi
    done
}
