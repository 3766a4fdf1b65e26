// stepmap [options] seed-map: writes summary.png (or the -o file), the seed
// map shrunk tenfold with the seed counts spread over the colour ramp by a
// step derived from the largest count, beside bar charts of the row and
// column totals.
#include <cstdio>

#include "program_edge.h"
#include "step_summary.h"
#include "summary_program.h"

using namespace seedbank;
using namespace seedbank::summarize;

namespace {

// The cell counts on the red-to-blue ramp, stepped by the largest count.
summary_scale render_steps(unsigned char **field)
{
    const int largest = largest_cell_value(field);
    std::printf("\tMaximum Seed Value is %d\n", largest);
    const int step = palette_step(largest);
    std::printf("\tStepping value for Pallet is %d\n\n", step);
    return {legend_scale::cell_counts, colour_ramp::red_blue, largest, step};
}

const summary_program stepmap_program = {
    .description = summary_description(
        "stepmap", "Reads the seed map seed-map and writes the 600 x 600 summary picture summary.png:\n"
                   "the field shrunk tenfold, the seed count of one cell in every 10 x 10 square on a\n"
                   "blue-to-red ramp stepped by the largest count m (step 153 / m, at least 1), with\n"
                   "bar charts of the row totals on the right and of the column totals below.  An\n"
                   "earlier picture is replaced only by a complete new one.  Progress is printed on\n"
                   "standard output.\n"),
    .opening = {"Done Clearing.\n\n", "Summarizing ...\n"},
    .render = render_steps,
};

int run_stepmap(const command_line &line)
{
    return run_summary(stepmap_program, line);
}

}  // namespace

int main(int argc, char **argv)
{
    return program_main(stepmap_program.description, argc, argv, run_stepmap);
}
