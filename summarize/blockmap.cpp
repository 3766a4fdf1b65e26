// blockmap [options] seed-map: writes summary.png (or the -o file), the seed
// map shrunk tenfold with every 10 x 10 block scaled against the fullest
// block, beside bar charts of the row and column totals.
#include <cstdio>

#include "block_summary.h"
#include "program_edge.h"
#include "summary_program.h"

using namespace seedbank;
using namespace seedbank::summarize;

namespace {

// Every block's total against the fullest block, on the green ramp.
summary_scale render_blocks(unsigned char **field)
{
    std::printf("\tConboobulating...\n");
    const int max_sum = block_maximum(field);
    std::printf("\tAveraging...\n");
    scale_blocks(field, max_sum);
    return {legend_scale::block_totals, colour_ramp::green, max_sum, 1};
}

const summary_program blockmap_program = {
    .description = summary_description(
        "blockmap", "Reads the seed map seed-map and writes the 600 x 600 summary picture summary.png:\n"
                    "the field shrunk tenfold, every 10 x 10 block of cells shown by its seed total\n"
                    "scaled against the fullest block (white for none, darkest green for the\n"
                    "fullest), with bar charts of the row totals on the right and of the column\n"
                    "totals below.  An earlier picture is replaced only by a complete new one.\n"
                    "Progress is printed on standard output.\n"),
    .opening = {"Done.\n\n", "Summarizing ...\n\n"},
    .render = render_blocks,
};

int run_blockmap(const command_line &line)
{
    return run_summary(blockmap_program, line);
}

}  // namespace

int main(int argc, char **argv)
{
    return program_main(blockmap_program.description, argc, argv, run_blockmap);
}
