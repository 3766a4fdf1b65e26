// The grid of the year's seedlings and its seedling list.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "outcome.h"
#include "output_file.h"

namespace seedbank::distribute {

// Sets every cell of the field grid to 0.
void clear_grid(unsigned char **new_seeds);

// The number of seedlings on the grid.  Up to 255 x 25 000 000, so wider
// than an int.
long long grid_total(unsigned char **new_seeds);

// The list is never empty: a year without germination gets one seedling,
// at (100, 100).
void give_empty_grid_one_seedling(unsigned char **new_seeds);

// Writes one line per seedling, x outer and y inner, so the lines are sorted
// by x, then y; a cell with c seedlings gives c identical lines.  Returns the
// number of lines written.  The lines are formatted by hand in large blocks
// (see seedling_lines.h); a build with SEEDBANK_REFERENCE_PATHS prints them
// one by one instead.
long long write_seedling_grid(FILE *list, unsigned char **new_seeds);

// The same list printed line by line through the stream's formatter: the
// reference that write_seedling_grid must match byte for byte.
long long write_seedling_grid_plainly(FILE *list, unsigned char **new_seeds);

// The year's seedling list of the finished grid, as both the plain and the
// fast year write it: an empty grid first gets its one seedling, then the
// list `name` is opened and the grid written into it, on a thread of its own
// when `on_thread`.  `meanwhile` is called once the list was opened (its
// argument: whether it opened), before the lines are written or, on the
// thread, while they are.  A failure of `meanwhile` comes first, then the
// list's own; after a failure the list's temporary file is dropped.
// Written, the list joins `outputs` (pending until the caller commits them)
// and the number of its lines is returned.
outcome<long long> write_year_list(unsigned char **new_seeds, const std::string &name,
                                   std::vector<output_file> &outputs, bool on_thread,
                                   const std::function<status(bool opened)> &meanwhile);

}  // namespace seedbank::distribute
