// generate [options] density: writes den_<density>.dat, a random starting
// population of floor(density) + 1 seedlings, seeded from the clock.
#include <cstdio>
#include <ctime>
#include <string>

#include "command_line.h"
#include "program_edge.h"
#include "recovery.h"
#include "seedling_generator.h"

using namespace seedbank::generate;

namespace {

// The help text and exit statuses printed for this program, together with the options it accepts.
const seedbank::program_description generate_program = {
    .name = "generate",
    .usage = "usage: generate density\n",
    .synopsis = "density",
    .description =
        "Writes a random starting population as the seedling list den_DENSITY.dat, named\n"
        "after the argument as typed: floor(density) + 1 seedlings (none for a negative\n"
        "density) at cells drawn uniformly with both coordinates in 50..4949, one line\n"
        "\"x   y\" per seedling in drawing order.  The random stream is seeded from the\n"
        "clock, so runs in the same second write the same list.  The density and the\n"
        "file name are printed on standard output.\n",
    .options = {seedbank::help_option(), seedbank::version_option(), seedbank::quiet_option()},
    .required_arguments = 1,
    .exit_status = "  0  the list was written\n"
                   "  1  the density is not a number or is 2147483647 or more, the list could not be\n"
                   "     written, or the command line was wrong; no earlier list was replaced\n",
};

int run_generate(const seedbank::command_line &line)
{
    // Kept exactly as typed, because the output file name is built from this text, not from a
    // parsed number.
    const std::string density = line.arguments[0];
    // The density is checked before the quiet option is applied or any directory is touched, so a
    // bad argument changes nothing on disk.
    if (!density_is_a_number(density.c_str()))
        return seedbank::report_failure(
            {seedbank::failure::kind::argument, "", "density " + density + " is not a number"});
    if (!seedbank::apply_quiet_option(generate_program, line))
        return 1;
    // What killed runs left beside the list is put right first.
    if (seedbank::status recovered = seedbank::recover_directories_of({"den_" + density + ".dat"}); !recovered)
        return seedbank::report_failure(recovered.error());
    // The seed is the clock in whole seconds.
    if (seedbank::status written = generate_seedlings(density.c_str(), static_cast<int64_t>(std::time(nullptr)));
        !written)
        return seedbank::report_failure(written.error());
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return seedbank::program_main(generate_program, argc, argv, run_generate);
}
