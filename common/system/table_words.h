// The words of a line of a small table (a class table, an establishment
// table): blank-separated, and the class numbers they name.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

namespace seedbank {

// The words of `line`, separated by spaces, tabs and carriage returns.
std::vector<std::string_view> table_words(std::string_view line);

// A class 0..255 written in plain decimal digits (no sign, no blanks, at
// most three digits), or nothing.
std::optional<int> class_number(std::string_view word);

}  // namespace seedbank
