/*
 * Runs the summary programs' shared path: it applies the quiet option, checks the input map and
 * output file, allocates the run's arrays, runs the opening stages that fill the canvas and draw
 * the bars, lets the program's own render stage turn the data area into picture values, and writes
 * the summary image. The first failure is reported and its status returned; a full run returns 0.
 */
#include "summary_program.h"

#include <cstdio>

#include "output_file.h"
#include "program_edge.h"
#include "summary_options.h"

namespace seedbank::summarize {

program_description summary_description(const std::string &name, const std::string &description)
{
    return {
        .name = name,
        .usage = "usage: " + name + " seed-map\n",
        .synopsis = "seed-map",
        .description = description,
        .options = summary_options(),
        .required_arguments = 1,
        .exit_status = summary_exit_status,
    };
}

int run_summary(const summary_program &program, const command_line &line)
{
    if (!apply_quiet_option(program.description, line))
        return 1;
    const std::string map_name = line.arguments[0];
    const std::string output_name = summary_output_name(line);
    if (status prepared = prepare_files({map_name}, {output_name}); !prepared)
        return report_failure(prepared.error());
    run_arrays arrays;
    if (status allocated = arrays.allocated(); !allocated)
        return report_failure(allocated.error());
    unsigned char **field = arrays.field.get();

    if (status opened = run_opening_stages(map_name, field, arrays.rows->get(), arrays.columns->get(), program.opening);
        !opened)
        return report_failure(opened.error());
    // The row and column totals are needed only for the bars, so they are freed before render
    // runs.
    arrays.free_totals();

    const summary_scale scale = program.render(field);
    std::printf("Done.\n\n");

    const legend_description legend = {scale.scale, scale.ramp, scale.largest, scale.step, map_name};
    std::printf("Creating Summary Image...\n");
    // The legend is drawn only when the "legend" option was given; otherwise a null pointer is
    // passed.
    if (status written = make_summary_image(output_name, field, arrays.pallet.get(), scale.step, scale.ramp,
                                            line.has("legend") ? &legend : nullptr);
        !written)
        return report_failure(written.error());
    std::printf("Done.\n\n");
    return 0;
}

}  // namespace seedbank::summarize
