/*
 * Describes the two speed options and reads them into a year_settings. The thread count first gets
 * the available cores as its default. Then each option, when given, is parsed as a whole number in
 * its range and stored as an int. The first bad value stops with a usage failure and leaves the
 * later setting as it was.
 */
#include "speed_options.h"

#include <string>

#include "number_words.h"

namespace seedbank::distribute {

namespace {

failure refused(const std::string &problem)
{
    return {failure::kind::usage, "", problem};
}

// The value of option `name` into `value`, when the option is given.
status take_number(const command_line &line, const std::string &name, long low, long high, const failure &refusal,
                   int &value)
{
    if (!line.has(name))
        return {};
    const outcome<long> number = whole_number(line.value_or(name, ""), low, high, refusal);
    if (!number)
        return number.error();
    // Narrowing to int keeps the value, since both ranges passed here (1..256 and 0..9) fit in an
    // int.
    value = static_cast<int>(number.value());
    return {};
}

}  // namespace

option_description threads_option()
{
    return {'j', "threads", "N", "use N threads (default: the cores available); the results do not change"};
}

option_description png_level_option()
{
    return {'\0', "png-level", "N", "compress the maps written at zlib level N, 0..9 (default: zlib's default)"};
}

status year_settings_from(const command_line &line, year_settings &settings)
{
    // The default is set before the option is read, so an absent --threads keeps the cores and a
    // given one overrides them.
    settings.threads = available_cores();
    if (status threads = take_number(line, "threads", 1, 256,
                                     refused("--threads needs a number of threads from 1 to 256"), settings.threads);
        !threads)
        return threads;
    // With no --png-level, png_level keeps whatever value year_settings already held.
    return take_number(line, "png-level", 0, 9, refused("--png-level needs a compression level from 0 to 9"),
                       settings.png_level);
}

}  // namespace seedbank::distribute
