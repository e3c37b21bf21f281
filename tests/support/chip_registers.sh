# What the reader's log says of a chip's registers, for the scripts that hold a run to leaving
# them as at power-on (sourced).

# power_on_registers BOARD: each register of the board family that chooses what the bus shows, as
# OFFSET=VALUE (its offset in the bank, two hex digits as the log writes them), at power-on.
power_on_registers() {
    case $1 in
    sdd1) echo 4804=00 4805=01 4806=02 4807=03 ;;
    spc7110) echo 4830=00 4831=00 4832=01 4833=02 4834=00 ;;
    spc7110-rtc) echo 4830=00 4831=00 4832=01 4833=02 4834=00 4840=00 ;;
    sa1) echo 2220=00 2221=01 2222=02 2223=03 2224=00 2226=00 2228=0f 2229=00 ;;
    *) echo "" ;;
    esac
}

# registers_left LOG OFFSET=VALUE...: prints each register named whose last write in the reader's
# log LOG left it other than its power-on VALUE (a register never written is as at power-on), and
# returns 1 when there is one. Ports that are no register (the clock's serial port 4841) are not
# named, and not judged.
registers_left() {
    python3 - "$@" <<'PY'
import sys
log, power_on = sys.argv[1], dict(a.split("=") for a in sys.argv[2:])
last = {}
for line in open(log):
    words = line.split()
    if words[:2] == ["register", "write"] and len(words) == 5:
        last[f"{int(words[2], 16) & 0xFFFF:04x}"] = words[4]
left = [f"{r}={v}" for r, v in sorted(last.items()) if r in power_on and power_on[r] != v]
print(" ".join(left))
sys.exit(1 if left else 0)
PY
}
