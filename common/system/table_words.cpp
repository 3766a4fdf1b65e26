// Words of table lines and the class numbers they name.
#include "table_words.h"

namespace seedbank {

namespace {

bool blank(char c)
{
    // A newline is not blank, so it would stay inside a word.
    return c == ' ' || c == '\t' || c == '\r';
}

}  // namespace

std::vector<std::string_view> table_words(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && blank(line[at]))
            ++at;
        std::size_t end = at;
        while (end < line.size() && !blank(line[end]))
            ++end;
        // Trailing blanks leave end equal to at, so no empty word is added; a blank line gives
        // none.
        if (end > at)
            words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

std::optional<int> class_number(std::string_view word)
{
    // At most three digits keeps value under 1000, so it cannot overflow; leading zeros pass,
    // "007" is 7.
    if (word.empty() || word.size() > 3)
        return std::nullopt;
    int value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 255)
        return std::nullopt;
    return value;
}

}  // namespace seedbank
