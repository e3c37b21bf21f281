// sfc-rom's text report as logical lines, for the suites that look for a line or words of it: the
// report breaks a line too long for a console at a space, its rest indented kReportIndent spaces,
// past the label column, so that a line of its own under the label is never taken for one.
#pragma once

#include "report.h"

#include <string>

// text with every such break undone: the rest joined to its line by one space.
inline std::string report_lines(const std::string& text)
{
    std::string rest(kReportIndent + 1, ' ');
    rest[0] = '\n';
    std::string lines;
    size_t at = 0;
    for (size_t found; (found = text.find(rest, at)) != std::string::npos; at = found + rest.size()) {
        lines.append(text, at, found - at);
        lines += ' ';
    }
    lines.append(text, at, std::string::npos);
    return lines;
}
