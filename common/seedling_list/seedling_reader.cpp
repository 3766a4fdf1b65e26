/*
 * Reads a seedling list one bounded line at a time and turns each line into the cell it names:
 * parse_seedling_line moves one cursor through the text with skip_blanks and read_coordinate, then
 * checks both coordinates against 1..field_cells.
 */
#include "seedling_reader.h"

#include <cerrno>
#include <optional>

#include "field.h"

namespace seedbank {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Digits at `text[at]`, as a coordinate of at most 9 digits.
std::optional<long> read_coordinate(const std::string &text, std::size_t &at)
{
    const std::size_t start = at;
    long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // The tenth digit fails the read, leading zeros included, so a value never passes
        // 999999999 and cannot overflow a long.
        if (at - start >= 9)
            return std::nullopt;
        value = value * 10 + (text[at] - '0');
        ++at;
    }
    if (at == start)
        return std::nullopt;
    return value;
}

void skip_blanks(const std::string &text, std::size_t &at)
{
    while (at < text.size() && is_blank(text[at]))
        ++at;
}

}  // namespace

line_read read_line(FILE *list, std::string &line)
{
    line.clear();
    errno = 0;
    int c = 0;
    while ((c = getc_unlocked(list)) != EOF) {
        if (c == '\n')
            return line_read::line;
        // Checked before storing, so a line of exactly the limit followed by its line feed passes;
        // one more byte returns too_long with the rest of that line unread.
        if (line.size() == longest_seedling_line)
            return line_read::too_long;
        line.push_back(static_cast<char>(c));
    }
    if (std::ferror(list))
        return line_read::failed;
    return line.empty() ? line_read::end : line_read::line;
}

outcome<cell> parse_seedling_line(const std::string &line)
{
    std::size_t at = 0;
    skip_blanks(line, at);
    const std::optional<long> x = read_coordinate(line, at);
    const std::size_t before_gap = at;
    skip_blanks(line, at);
    std::optional<long> y;
    // y is read only after at least one blank: in "123" every digit goes to x and y stays empty,
    // so the line fails.
    if (x && at > before_gap)
        y = read_coordinate(line, at);
    skip_blanks(line, at);
    if (!x || !y || at != line.size()) {
        return failure{failure::kind::seedling_list, "",
                       "not a seedling line of two whole numbers, x and y: '" + line.substr(0, 80) + "'"};
    }
    const long x_value = *x;
    const long y_value = *y;
    if (x_value < 1 || x_value > field_cells || y_value < 1 || y_value > field_cells) {
        return failure{failure::kind::seedling_list, "",
                       "cell (" + std::to_string(x_value) + ", " + std::to_string(y_value) +
                           ") lies outside the field 1..5000"};
    }
    return cell{static_cast<int>(x_value), static_cast<int>(y_value)};
}

}  // namespace seedbank
