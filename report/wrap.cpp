// The report's text lines kept within a console: Wine's console, and many a terminal, break a
// long line wherever its width ends, mid-word, under the label column.
#include "report.h"

namespace {

// Appends one line of text, broken at spaces into lines of at most width columns, each after the
// first indented by indent spaces.
void wrap_line(std::string line, size_t width, size_t indent, std::string& out)
{
    for (;;) {
        size_t column = 0;
        size_t fits = std::string::npos;    // the last space a break fits at
        size_t beyond = std::string::npos;  // the first space past the width
        for (size_t at = 0; at < line.size(); at += utf8_sequence(line, at).length, ++column) {
            if (line[at] != ' ' || column <= indent)
                continue;
            if (column <= width)
                fits = at;
            else if (beyond == std::string::npos)
                beyond = at;
        }
        if (column <= width)
            break;
        // A word wider than the room (a long path) stays whole, on a line of its own.
        const size_t cut = fits != std::string::npos ? fits : beyond;
        if (cut == std::string::npos)
            break;
        const size_t head_end = line.find_last_not_of(' ', cut) + 1;
        out.append(line, 0, head_end);
        out += '\n';
        const size_t rest = line.find_first_not_of(' ', cut);
        if (rest == std::string::npos)
            return;
        line = std::string(indent, ' ') + line.substr(rest);
    }
    out += line;
}

} // namespace

std::string wrap_lines(const std::string& text, size_t width, size_t indent)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        wrap_line(text.substr(at, end - at), width, indent, out);
        if (end < text.size())
            out += '\n';
        at = end + 1;
    }
    return out;
}
