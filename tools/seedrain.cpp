// seedrain [options] SEEDLING-LIST SEED-MAP: the fresh-seed map of the next
// year from a year's seedlings.
//
// A simple stand-in for the rest of the plant's life cycle, not part of the
// seed-bank model: it closes the loop so that winter can run year after
// year.  The map is an all-or-nothing output like every other; with --like
// it takes the georeference of another map, its sidecar committed with it.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gd.h>

#include "field.h"
#include "command_line.h"
#include "distinct_files.h"
#include "georeference.h"
#include "number_words.h"
#include "output_file.h"
#include "owners.h"
#include "program_edge.h"
#include "recovery.h"
#include "seed_map.h"
#include "seed_rain.h"

namespace seedbank::tools {

namespace {

const program_description seedrain_program = {
    .name = "seedrain",
    .usage = "usage: seedrain [options] SEEDLING-LIST SEED-MAP\n",
    .synopsis = "SEEDLING-LIST SEED-MAP",
    .description = "Writes SEED-MAP, a 5000 x 5000 fresh-seed map, from the seedlings of SEEDLING-LIST\n"
                   "(a list written by winter or generate).  A simple stand-in for the rest of the\n"
                   "plant's life cycle, not part of the seed-bank model: each seedling establishes\n"
                   "with probability P, each plant sets a Poisson number of seeds with mean F, and\n"
                   "each seed lands at an offset from a dispersal kernel.  Seeds landing outside\n"
                   "cells 1..4999 are lost; a cell holds at most 255 seeds.\n",
    .options = {help_option(),
                version_option(),
                quiet_option(),
                {'\0', "establish", "P", "a seedling becomes a plant with probability P (0..1; default 1)"},
                {'\0', "fecundity", "F", "a plant sets Poisson(F) seeds (0..1000; default 5)"},
                {'\0', "kernel", "K", "none, gaussian or exponential (default gaussian)"},
                {'\0', "scale", "CELLS", "the kernel's scale in cells (0..5000; default 10)"},
                {'\0', "seed", "N", "the random stream's starting seed (1..2147483646; default 1)"},
                {'\0', "like", "MAP", "give the map the georeference of MAP (its sidecar MAP.aux.xml)"}},
    .required_arguments = 2,
    .exit_status = "  0  the map was written\n"
                   "  1  the command line or the seedling list was wrong, or the map could not be\n"
                   "     written; no file was replaced\n",
};

// A command line refused: the problem, then the usage.
failure usage_error(const std::string &problem)
{
    return {failure::kind::usage, "", problem};
}

status take_number(const std::string &name, const std::string &text, double low, double high, double &value)
{
    const outcome<double> number =
        decimal_number(text, low, high,
                       usage_error(name + " needs a number from " + std::to_string(static_cast<long long>(low)) +
                                   " to " + std::to_string(static_cast<long long>(high)) + ", not '" + text + "'"),
                       leading_space::refused);
    if (!number)
        return number.error();
    value = number.value();
    return {};
}

outcome<dispersal_kernel> parse_kernel(const std::string &text)
{
    if (text == "none")
        return dispersal_kernel::none;
    if (text == "gaussian")
        return dispersal_kernel::gaussian;
    if (text == "exponential")
        return dispersal_kernel::exponential;
    return usage_error("--kernel is none, gaussian or exponential, not '" + text + "'");
}

struct command_line_settings {
    seed_rain_parameters parameters;
    std::string list;
    std::string map;
    std::optional<std::string> like;  // --like: the map whose georeference the map takes
};

status apply_option(const std::string &name, const std::string &value, seed_rain_parameters &parameters)
{
    if (name == "--establish")
        return take_number(name, value, 0, 1, parameters.establish);
    if (name == "--fecundity")
        return take_number(name, value, 0, largest_fecundity, parameters.fecundity);
    if (name == "--scale")
        return take_number(name, value, 0, largest_scale, parameters.scale);
    if (name == "--kernel") {
        const outcome<dispersal_kernel> kernel = parse_kernel(value);
        if (!kernel)
            return kernel.error();
        parameters.kernel = kernel.value();
        return {};
    }
    if (name == "--seed") {
        const outcome<int32_t> seed =
            seed_number(value, usage_error("--seed needs a whole number from 1 to 2147483646, not '" + value + "'"));
        if (!seed)
            return seed.error();
        parameters.seed = seed.value();
        return {};
    }
    return usage_error("unknown option '" + name + "'");
}

// The parsed command line's operands and option values, or the usage failure
// of the first word refused.
outcome<command_line_settings> settings_of(const command_line &line)
{
    command_line_settings settings;
    for (const char *name : {"establish", "fecundity", "kernel", "scale", "seed"})
        if (line.has(name))
            if (status applied = apply_option(std::string("--") + name, line.value_or(name, ""), settings.parameters);
                !applied)
                return applied.error();
    if (line.has("like")) {
        settings.like = line.value_or("like", "");
        if (settings.like->empty())
            return usage_error("--like needs a non-empty value");
    }
    if (line.arguments.size() != 2)
        return usage_error("needs a seedling list and a seed-map name, " + std::to_string(line.arguments.size()) +
                           " given");
    settings.list = line.arguments[0];
    settings.map = line.arguments[1];
    return settings;
}

void print_tally(const seed_rain_tally &tally)
{
    std::printf("Seedlings read: %lld\n", tally.seedlings);
    std::printf("Plants established: %lld\n", tally.plants);
    std::printf("Seeds set: %lld\n", tally.seeds_set);
    std::printf("Seeds lost off the field: %lld\n", tally.seeds_off_field);
    std::printf("Seeds in the map: %lld (%lld more were dropped at 255 per cell)\n", tally.seeds_kept,
                tally.seeds_landed - tally.seeds_kept);
}

// Before anything is read: the directories of every file put right, the
// map and its sidecar kept apart from the list and from the --like map
// (which the map may replace: its sidecar is read before anything is
// written).
status prepare_seedrain_files(const command_line_settings &command)
{
    const std::vector<std::string> outputs = {command.map, sidecar_name(command.map)};
    if (!command.like)
        return prepare_files({command.list}, outputs);
    const std::vector<std::string> like = {*command.like, sidecar_name(*command.like)};
    if (status recovered = recover_directories_of(like); !recovered)
        return recovered;
    if (status prepared = prepare_files({command.list}, outputs); !prepared)
        return prepared;
    return check_outputs_apart(like, outputs, true);
}

// A command line that is refused ends the run before any output is opened.
int run_seedrain(const command_line &line)
{
    const outcome<command_line_settings> settings = settings_of(line);
    if (!settings)
        return report_failure(settings.error());
    const command_line_settings &command = settings.value();
    if (!apply_quiet_option(seedrain_program, line))
        return 1;
    if (status prepared = prepare_seedrain_files(command); !prepared)
        return report_failure(prepared.error());
    std::optional<georeference> place;
    if (command.like) {
        outcome<std::optional<georeference>> read = georeference_like(*command.like);
        if (!read)
            return report_failure(read.error());
        place = std::move(read.value());
    }
    outcome<gd_image> map = create_seed_map(field_cells, field_cells);
    if (!map)
        return report_failure(map.error());
    const outcome<seed_rain_tally> tally = rain_seeds(command.list, command.parameters, map.value()->pixels);
    if (!tally)
        return report_failure(tally.error());
    outcome<output_file> written = write_seed_map(map.value().get(), command.map);
    if (!written)
        return report_failure(written.error());
    if (status committed = commit_with_sidecar(std::move(written.value()), place); !committed)
        return report_failure(committed.error());
    print_tally(tally.value());
    return 0;
}

}  // namespace

}  // namespace seedbank::tools

int main(int argc, char **argv)
{
    return seedbank::program_main(seedbank::tools::seedrain_program, argc, argv, seedbank::tools::run_seedrain);
}
