// seedrain [options] SEEDLING-LIST SEED-MAP: the fresh-seed map of the next
// year from a year's seedlings.
//
// A simple stand-in for the rest of the plant's life cycle, not part of the
// seed-bank model: it closes the loop so that winter can run year after
// year.  The map is an all-or-nothing output like every other; with --like
// it takes the georeference of another map, its sidecar committed with it.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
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

// Handed to program_main and apply_quiet_option. The long names in the option table are the names
// settings_of and take_establishment_options look up with has and value_or, so renaming one here
// means renaming it there as well.
const program_description seedrain_program = {
    .name = "seedrain",
    .usage = "usage: seedrain [options] SEEDLING-LIST SEED-MAP\n",
    .synopsis = "SEEDLING-LIST SEED-MAP",
    .description = "Writes SEED-MAP, a 5000 x 5000 fresh-seed map, from the seedlings of SEEDLING-LIST\n"
                   "(a list written by winter or generate).  A simple stand-in for the rest of the\n"
                   "plant's life cycle, not part of the seed-bank model: each seedling establishes\n"
                   "with probability P, each plant sets a Poisson number of seeds with mean F, and\n"
                   "each seed lands at an offset from a dispersal kernel.  Seeds landing outside\n"
                   "cells 1..4999 are lost; a cell holds at most 255 seeds.  A capacity lets at most\n"
                   "K seedlings of a cell establish, and a habitat map may give each class its own P.\n",
    .options = {help_option(),
                version_option(),
                quiet_option(),
                {'\0', "establish", "P", "a seedling becomes a plant with probability P (0..1; default 1)"},
                {'\0', "fecundity", "F", "a plant sets Poisson(F) seeds (0..1000; default 5)"},
                {'\0', "kernel", "K", "none, gaussian or exponential (default gaussian)"},
                {'\0', "scale", "CELLS", "the kernel's scale in cells (0..5000; default 10)"},
                {'\0', "seed", "N", "the random stream's starting seed (1..2147483646; default 1)"},
                {'\0', "like", "MAP", "give the map the georeference of MAP (its sidecar MAP.aux.xml)"},
                {'\0', "capacity", "K", "at most K seedlings of a cell establish (0..255; default: no limit)"},
                {'\0', "capacity-map", "MAP", "each cell's capacity is its count in the seed map MAP"},
                {'\0', "habitat", "MAP", "the cells' habitat classes, a map read like a seed map"},
                {'\0', "establish-by-class", "FILE",
                 "each habitat class's probability of establishment, from the table FILE"}},
    .required_arguments = 2,
    .exit_status = "  0  the map was written\n"
                   "  1  the command line, the seedling list, a map or a table read was wrong, or\n"
                   "     the map could not be written; no file was replaced\n",
};

// A command line refused: the problem, then the usage.
failure usage_error(const std::string &problem)
{
    return {failure::kind::usage, "", problem};
}

// Reads text as a decimal from low to high, refusing leading space, and writes value only on
// success. The refusal shows the bounds cast to whole numbers: for example, --establish 1.5 gives
// "--establish needs a number from 0 to 1, not '1.5'".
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

// The match is exact and case-sensitive, so "Gaussian" or " none" falls through to the usage
// error.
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

// parameters keeps the defaults of seed_rain_parameters for any option not given, and each
// optional member stays empty unless its option was given.
struct command_line_settings {
    seed_rain_parameters parameters;
    std::string list;
    std::string map;
    std::optional<std::string> like;  // --like: the map whose georeference the map takes
    std::optional<int> capacity;      // --capacity
    std::optional<std::string> capacity_map;
    std::optional<std::string> habitat;
    std::optional<std::string> establish_by_class;

    // The files read besides the list, in the order they are read.
    std::vector<std::string> maps_and_tables() const
    {
        std::vector<std::string> files;
        // The order (capacity map, habitat, table) is the order read_establishment_rules reads
        // them. The --like map is left out because prepare_seedrain_files handles it apart from
        // the other inputs.
        for (const std::optional<std::string> *file : {&capacity_map, &habitat, &establish_by_class})
            if (*file)
                files.push_back(**file);
        return files;
    }
};

// A file-naming option: its value, which may not be empty.
outcome<std::string> file_option(const command_line &line, const std::string &name)
{
    // Because the default is empty, an option given with an empty value is refused the same way as
    // one with no value.
    std::string value = line.value_or(name, "");
    if (value.empty())
        return usage_error("--" + name + " needs a non-empty value");
    return value;
}

// The options of where plants may establish, and how they go together.
status take_establishment_options(const command_line &line, command_line_settings &settings)
{
    // The pairings are checked before any value is parsed, so a conflicting pair is refused even
    // when one of its values is also malformed.
    if (line.has("capacity") && line.has("capacity-map"))
        return usage_error("--capacity and --capacity-map exclude each other");
    if (line.has("establish-by-class") && line.has("establish"))
        return usage_error("--establish and --establish-by-class exclude each other");
    // These two checks make --habitat and --establish-by-class come only together, which lets
    // read_establishment_rules dereference establish_by_class whenever habitat is set.
    if (line.has("establish-by-class") && !line.has("habitat"))
        return usage_error("--establish-by-class needs --habitat, the map of the classes");
    if (line.has("habitat") && !line.has("establish-by-class"))
        return usage_error("--habitat needs --establish-by-class, the probabilities of its classes");
    if (line.has("capacity")) {
        const std::string value = line.value_or("capacity", "");
        const failure refusal = usage_error("--capacity needs a whole number from 0 to 255, not '" + value + "'");
        // A leading space or '+' is refused here, before whole_number sees the text, so " 7" and
        // "+7" are refusals whatever whole_number would make of them.
        if (!value.empty() && (value.front() == ' ' || value.front() == '+'))
            return refusal;
        const outcome<long> capacity = whole_number(value, 0, 255, refusal);
        if (!capacity)
            return capacity.error();
        settings.capacity = static_cast<int>(capacity.value());
    }
    // Each pair ties an option name to the member that takes its value; the first empty value ends
    // the loop with its usage error.
    for (auto [name, file] : {std::pair{"capacity-map", &settings.capacity_map}, std::pair{"habitat", &settings.habitat},
                              std::pair{"establish-by-class", &settings.establish_by_class}})
        if (line.has(name)) {
            outcome<std::string> value = file_option(line, name);
            if (!value)
                return value.error();
            *file = std::move(value.value());
        }
    return {};
}

// name carries the "--" prefix that settings_of adds, and each branch compares against that
// prefixed form. The final unknown-option refusal is reached only if settings_of passes a name
// that has no branch here.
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
    // The seed's range, 1 to 2147483646, is the one named in the option table; seed_number decides
    // it, and this message only reports it.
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
    // Options are applied in this fixed order and the first refusal ends parsing. With both
    // --establish and --seed malformed, only the --establish error is shown.
    for (const char *name : {"establish", "fecundity", "kernel", "scale", "seed"})
        if (line.has(name))
            if (status applied = apply_option(std::string("--") + name, line.value_or(name, ""), settings.parameters);
                !applied)
                return applied.error();
    // An empty --like is refused here, after the rain options and before the establishment options
    // are looked at.
    if (line.has("like")) {
        settings.like = line.value_or("like", "");
        if (settings.like->empty())
            return usage_error("--like needs a non-empty value");
    }
    if (status taken = take_establishment_options(line, settings); !taken)
        return taken.error();
    // The operand count is checked last, so a malformed option is reported ahead of a wrong number
    // of operands.
    if (line.arguments.size() != 2)
        return usage_error("needs a seedling list and a seed-map name, " + std::to_string(line.arguments.size()) +
                           " given");
    settings.list = line.arguments[0];
    settings.map = line.arguments[1];
    return settings;
}

void print_tally(const seed_rain_tally &tally, bool with_capacity)
{
    // The counts are printed with %lld, the format the tally's fields are passed with.
    std::printf("Seedlings read: %lld\n", tally.seedlings);
    if (with_capacity)
        std::printf("Seedlings refused at capacity: %lld\n", tally.seedlings_at_capacity);
    std::printf("Plants established: %lld\n", tally.plants);
    std::printf("Seeds set: %lld\n", tally.seeds_set);
    std::printf("Seeds lost off the field: %lld\n", tally.seeds_off_field);
    // The dropped count is derived: if 300 seeds land in one cell, 255 are kept and 45 are
    // reported as dropped.
    std::printf("Seeds in the map: %lld (%lld more were dropped at 255 per cell)\n", tally.seeds_kept,
                tally.seeds_landed - tally.seeds_kept);
}

// Before anything is read: the directories of every file put right, the
// map and its sidecar kept apart from the list and from the --like map
// (which the map may replace: its sidecar is read before anything is
// written).
status prepare_seedrain_files(const command_line_settings &command)
{
    // The map and its sidecar are both outputs, so neither may coincide with any input.
    const std::vector<std::string> outputs = {command.map, sidecar_name(command.map)};
    std::vector<std::string> inputs = {command.list};
    for (const std::string &file : command.maps_and_tables())
        inputs.push_back(file);
    // Without --like, the inputs are only the list and any maps and tables.
    if (!command.like)
        return prepare_files(inputs, outputs);
    const std::vector<std::string> like = {*command.like, sidecar_name(*command.like)};
    // The --like files have their directories recovered but are not passed to prepare_files as
    // inputs. Instead, check_outputs_apart compares them with the outputs after the other files
    // are prepared.
    if (status recovered = recover_directories_of(like); !recovered)
        return recovered;
    if (status prepared = prepare_files(inputs, outputs); !prepared)
        return prepared;
    return check_outputs_apart(like, outputs, true);
}

// A map's cells as the rain reads them: pixels beyond the field's last cell
// are never looked at.
cell_values values_of(gdImagePtr map)
{
    cell_values cells;
    // Each dimension is clipped to field_cells + 1 pixels, covering cells 0 to field_cells. A
    // wider map is cut to that width, while a narrower one keeps its own width.
    cells.width = std::min(gdImageSX(map), field_cells + 1);
    cells.height = std::min(gdImageSY(map), field_cells + 1);
    // Values are stored row by row at index y * width + x, and the size is computed in size_t so
    // the product cannot overflow int.
    cells.values.resize(static_cast<std::size_t>(cells.width) * static_cast<std::size_t>(cells.height));
    for (int y = 0; y < cells.height; ++y)
        for (int x = 0; x < cells.width; ++x)
            cells.values[static_cast<std::size_t>(y) * static_cast<std::size_t>(cells.width) +
                         static_cast<std::size_t>(x)] = static_cast<unsigned char>(seed_count(map, x, y));
    return cells;
}

outcome<cell_values> read_cell_values(const std::string &file)
{
    outcome<gd_image> map = read_seed_map(file);
    if (!map)
        return map.error();
    return values_of(map.value().get());
}

// The capacity and the habitat of the command line, read and checked.
outcome<establishment_rules> read_establishment_rules(const command_line_settings &command)
{
    // At most one of capacity and capacity_map ends up set, since take_establishment_options
    // refuses both together.
    establishment_rules rules;
    rules.capacity = command.capacity;
    if (command.capacity_map) {
        outcome<cell_values> capacities = read_cell_values(*command.capacity_map);
        if (!capacities)
            return capacities.error();
        rules.capacity_map = std::move(capacities.value());
    }
    if (command.habitat) {
        outcome<cell_values> classes = read_cell_values(*command.habitat);
        if (!classes)
            return classes.error();
        // establish_by_class is dereferenced without a check because settings_of only succeeds
        // with it set whenever habitat is set.
        outcome<establishment_table> table = read_establishment_table(*command.establish_by_class);
        if (!table)
            return table.error();
        rules.habitat = habitat_rule{*command.habitat, std::move(classes.value()), std::move(table.value())};
        // The classes are checked against the table only after both have been read, so a read
        // failure is reported ahead of a mismatch.
        if (status checked = check_habitat_classes(*rules.habitat); !checked)
            return checked.error();
    }
    return rules;
}

// A command line that is refused ends the run before any output is opened.
int run_seedrain(const command_line &line)
{
    // The steps run in order: settings, quiet, file preparation, the --like georeference, the
    // establishment rules, the rain, the write, the commit and finally the tally. Each failure
    // returns before the next step.
    const outcome<command_line_settings> settings = settings_of(line);
    if (!settings)
        return report_failure(settings.error());
    const command_line_settings &command = settings.value();
    // A false result from apply_quiet_option ends the run with status 1 and no further report
    // here.
    if (!apply_quiet_option(seedrain_program, line))
        return 1;
    if (status prepared = prepare_seedrain_files(command); !prepared)
        return report_failure(prepared.error());
    std::optional<georeference> place;
    if (command.like) {
        // The georeference is read before anything is written, since the map being written may
        // replace the --like map.
        outcome<std::optional<georeference>> read = georeference_like(*command.like);
        if (!read)
            return report_failure(read.error());
        place = std::move(read.value());
    }
    const outcome<establishment_rules> rules = read_establishment_rules(command);
    if (!rules)
        return report_failure(rules.error());
    // The map is created only after every input has been read and checked, so a bad list, map or
    // table fails before any output exists.
    outcome<gd_image> map = create_seed_map(field_cells, field_cells);
    if (!map)
        return report_failure(map.error());
    const outcome<seed_rain_tally> tally =
        rain_seeds(command.list, command.parameters, map.value()->pixels, rules.value());
    if (!tally)
        return report_failure(tally.error());
    outcome<output_file> written = write_seed_map(map.value().get(), command.map);
    if (!written)
        return report_failure(written.error());
    // place may be empty when --like was not given. A failure here or earlier leaves no file
    // replaced, as the exit status in the description promises.
    if (status committed = commit_with_sidecar(std::move(written.value()), place); !committed)
        return report_failure(committed.error());
    // The tally is printed only after the commit succeeds. Its capacity line appears only when
    // --capacity or --capacity-map was given.
    print_tally(tally.value(), command.capacity || command.capacity_map);
    return 0;
}

}  // namespace

}  // namespace seedbank::tools

int main(int argc, char **argv)
{
    // program_main receives the description together with run_seedrain and produces the process's
    // exit status.
    return seedbank::program_main(seedbank::tools::seedrain_program, argc, argv, seedbank::tools::run_seedrain);
}
