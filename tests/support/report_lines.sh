# sfc-rom's text report as logical lines, for the scripts that look for a line or words of it
# (sourced): the report breaks a line too long for a console at a space, its rest indented 13
# spaces, past the label column, so that a line of its own under the label is never taken for one.

# report_lines FILE: FILE's lines with every such break undone, the rest joined to its line by one
# space; a line's CR (Windows) stays at its end.
report_lines() {
    awk '
        function flush() { if (held) print line cr; held = 0 }
        {
            this_cr = sub(/\r$/, "") ? "\r" : ""
            if (held && substr($0, 1, 13) == "             ") {
                line = line " " substr($0, 14)
            } else {
                flush()
                line = $0
                held = 1
            }
            cr = this_cr
        }
        END { flush() }
    ' "$1"
}
