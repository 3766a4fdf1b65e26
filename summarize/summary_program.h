// The program that blockmap and stepmap share: their command line, their
// files, the opening stages, the picture and its legend.  Each program
// brings its description, its two opening messages and the stage that turns
// the field into the picture's values.
//
//   blockmap|stepmap [options] seed-map
#pragma once
#include <string>

#include "command_line.h"
#include "legend.h"
#include "summary_image.h"
#include "summary_margins.h"

namespace seedbank::summarize {

// How the picture's values reach the colour ramp.
struct summary_scale {
    legend_scale scale;
    colour_ramp ramp;
    int largest;  // the largest value shown
    int step;     // the palette step
};

struct summary_program {
    program_description description;
    opening_messages opening;
    // Turns the data area of the canvas `field` into the picture's values,
    // printing its progress, and tells how they are shown.
    summary_scale (*render)(unsigned char **field);
};

// The description of the summary program `name`: "usage: NAME seed-map",
// the shared options and exit status, and `description`.
program_description summary_description(const std::string &name, const std::string &description);

// The program's run on a command line that parsed: reads the map named by
// the first argument and writes the picture.  Returns the exit status.
int run_summary(const summary_program &program, const command_line &line);

}  // namespace seedbank::summarize
