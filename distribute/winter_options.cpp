/*
 * Turns winter's command line into winter_options and joins directories with file names. Each
 * string option is copied when present and refused when empty. The seed is gathered the same way,
 * then parsed only if given, so without --seed the options keep default_seed. directory_problem
 * uses stat to report why a path cannot serve as a directory.
 */
#include "winter_options.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <utility>

#include "number_words.h"

namespace seedbank::distribute {

namespace {

failure refused(const std::string &problem)
{
    return {failure::kind::usage, "", problem};
}

// The value of option `name`, refused when given empty.
status take_value(const command_line &line, const std::string &name, std::string &value)
{
    if (!line.has(name))
        return {};
    value = line.value_or(name, "");
    if (value.empty())
        return refused("--" + name + " needs a non-empty value");
    return {};
}

}  // namespace

std::vector<option_description> scenario_options()
{
    return {
        {'\0', "seed", "N", "start the year's stream from seed N (1..2147483646; default 911)"},
        {'\0', "schedule", "FILE", "read each cohort's d_prob and pred from FILE"},
        {'\0', "input-dir", "DIR", "read the six seed maps from DIR"},
        {'\0', "output-dir", "DIR", "write the outputs into DIR (it must exist)"},
        {'\0', "stats", "FILE", "write a CSV account of the year to FILE"},
        {'\0', "habitat", "MAP", "give each cell the schedule's values of its habitat class in MAP"},
    };
}

outcome<winter_options> winter_options_from(const command_line &line)
{
    winter_options options;
    // The labels are taken by position; at throws if the line holds fewer than two arguments.
    options.input_label = line.arguments.at(0);
    options.output_label = line.arguments.at(1);
    std::string seed;
    // The options are taken in this order, so with two empty values the one listed first is the
    // one reported.
    for (const auto &[name, value] : {std::pair<const char *, std::string *>{"seed", &seed},
                                      {"schedule", &options.schedule_file},
                                      {"input-dir", &options.input_dir},
                                      {"output-dir", &options.output_dir},
                                      {"stats", &options.stats_file},
                                      {"habitat", &options.habitat_file}})
        if (status taken = take_value(line, name, *value); !taken)
            return taken.error();
    // Tested with line.has rather than seed.empty(): take_value has already refused an empty
    // --seed.
    if (line.has("seed")) {
        const outcome<int32_t> parsed =
            seed_number(seed, refused("--seed needs a whole number from 1 to 2147483646, not '" + seed + "'"));
        if (!parsed)
            return parsed.error();
        options.seed = parsed.value();
    }
    return options;
}

std::string in_directory(const std::string &directory, const std::string &name)
{
    if (directory.empty())
        return name;
    // Both "maps/" and "maps" with "Dorm1_Yr7.png" give "maps/Dorm1_Yr7.png": a slash is added
    // only when missing.
    if (directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

std::optional<std::string> directory_problem(const std::string &directory)
{
    struct stat status;
    // When stat fails, strerror(errno) gives its reason, such as a path that does not exist.
    if (stat(directory.c_str(), &status) != 0)
        return std::string(std::strerror(errno));
    if (!S_ISDIR(status.st_mode))
        return std::string("not a directory");
    return std::nullopt;
}

}  // namespace seedbank::distribute
