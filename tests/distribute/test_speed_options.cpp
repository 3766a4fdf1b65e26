// winter's -j / --threads and --png-level, read through the shared command
// line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_line.h"
#include "speed_options.h"

namespace {

using namespace seedbank;
using namespace seedbank::distribute;

// One command line and what it should give. labels are the two positional words left after the
// options. png_level is -1 in every case that does not set it.
struct command_case {
    const char *name;
    std::vector<std::string> words;  // after the program name
    bool accepted;
    std::vector<std::string> labels;
    int threads;  // 0: the default (the cores available)
    int png_level;
};

class SpeedOptions : public ::testing::TestWithParam<command_case> {};

}  // namespace

// Describes winter as the program does: help, threads and png-level options and two required
// labels. The parsed line is then turned into year settings.
TEST_P(SpeedOptions, GiveTheYearSettings)
{
    const command_case &c = GetParam();
    program_description program;
    program.name = "winter";
    program.options = {help_option(), threads_option(), png_level_option()};
    program.required_arguments = 2;
    // argv[0] must be the program name. The argv pointers point into words, which outlives their
    // use.
    std::vector<std::string> words = {"winter"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    std::vector<const char *> argv;
    for (const std::string &word : words)
        argv.push_back(word.c_str());
    const command_line line = parse_command_line(program, static_cast<int>(argv.size()), argv.data());
    // Every case parses as a runnable line, so refusals here come only from year_settings_from
    // checking the values, such as -j 0 or level 10.
    ASSERT_EQ(line.outcome, command_outcome::run) << line.error;
    year_settings settings;
    const status parsed = year_settings_from(line, settings);
    ASSERT_EQ(parsed.ok(), c.accepted) << parsed.error().reason;
    // A refused value must be a usage failure; nothing else is checked then.
    if (!c.accepted) {
        EXPECT_EQ(parsed.error().what, failure::kind::usage);
        return;
    }
    EXPECT_EQ(line.arguments, c.labels);
    // 0 stands for the default and is compared with available_cores() at run time.
    EXPECT_EQ(settings.threads, c.threads == 0 ? available_cores() : c.threads);
    EXPECT_EQ(settings.png_level, c.png_level);
}

// Options may come before or after the labels, and "--png-level=0" is accepted too. Levels 0 and 9
// are accepted, while 10, -1 and "6x" are refused, as are zero threads and "two".
INSTANTIATE_TEST_SUITE_P(
    Cases, SpeedOptions,
    ::testing::Values(command_case{"LabelsOnly", {"3", "4"}, true, {"3", "4"}, 0, -1},
                      command_case{"ShortThreads", {"-j", "2", "3", "4"}, true, {"3", "4"}, 2, -1},
                      command_case{"LongThreadsAfterLabels", {"3", "4", "--threads", "7"}, true, {"3", "4"}, 7, -1},
                      command_case{"PngLevel", {"--png-level", "9", "3", "4"}, true, {"3", "4"}, 0, 9},
                      command_case{"PngLevelZero", {"--png-level=0", "3", "4"}, true, {"3", "4"}, 0, 0},
                      command_case{"ZeroThreads", {"-j", "0", "3", "4"}, false, {}, 0, -1},
                      command_case{"ThreadsNotANumber", {"-j", "two", "3", "4"}, false, {}, 0, -1},
                      command_case{"LevelTooHigh", {"--png-level", "10", "3", "4"}, false, {}, 0, -1},
                      command_case{"LevelNegative", {"--png-level", "-1", "3", "4"}, false, {}, 0, -1},
                      command_case{"LevelWithTrailingText", {"--png-level", "6x", "3", "4"}, false, {}, 0, -1}),
    [](const auto &instance) { return std::string(instance.param.name); });
