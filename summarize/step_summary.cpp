/*
 * Finds the largest seed count in the data area by splitting the columns into two halves, then
 * derives the ramp step from that count.
 */
#include "step_summary.h"

#include "summary_margins.h"
#include "summary_image.h"
#include "two_halves.h"

#include <algorithm>

namespace seedbank::summarize {

int largest_cell_value(unsigned char **field)
{
    const auto [low, high] = over_two_halves(1, data_side, [field](int first, int last) {
        // Starting at 1 means an all-zero field yields 1, never 0.
        int largest = 1;
        for (int x = first; x <= last; ++x) {
            const unsigned char *column = field[x];
            for (int y = 1; y <= data_side; ++y)
                if (column[y] > largest)
                    largest = column[y];
        }
        return largest;
    });
    return std::max(low, high);
}

int palette_step(int largest)
{
    // For example, largest 40 gives 153 / 40 = 3, and largest 200 gives 0, which is raised to 1.
    int step = ramp_entries / (largest < 1 ? 1 : largest);
    return step < 1 ? 1 : step;
}

}  // namespace seedbank::summarize
