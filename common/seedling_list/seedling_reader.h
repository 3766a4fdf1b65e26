// Reading a seedling list: one line at a time, of bounded length, and the
// cell each line names.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

#include "outcome.h"

namespace seedbank {

// No seedling line comes near this length; a longer one (a file that is no
// list, /dev/zero) is refused before it fills the memory.
inline constexpr std::size_t longest_seedling_line = 4096;

enum class line_read {
    line,      // a line, perhaps the last one without its line feed
    end,       // the end of the list
    too_long,  // more than longest_seedling_line bytes before the line feed
    failed,    // a read failed: errno says why
};

// The next line of `list` into `line`, without its line feed.
line_read read_line(FILE *list, std::string &line);

// One line of a seedling list: "x y" with positive decimal coordinates
// separated by blanks, optional blanks around them, nothing else, within
// the field.  Returns the cell, or fails with failure::kind::seedling_list,
// no file, and the reason.
struct cell {
    int x = 0;
    int y = 0;
};
outcome<cell> parse_seedling_line(const std::string &line);

}  // namespace seedbank
