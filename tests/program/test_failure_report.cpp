// How a program reports each kind of failure: the lines on standard error,
// and the exit status 1.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "command_line.h"
#include "outcome.h"
#include "program_edge.h"

namespace {

using namespace seedbank;

// EXPECT_EXIT matches standard error against a regular expression. Each metacharacter gets a
// backslash so the expected text is matched literally; for example, "in.png" becomes "in\.png".
std::string escape(const std::string &text)
{
    std::string out;
    for (char ch : text) {
        if (std::strchr(".[]()*+?{}|^$\\", ch))
            out += '\\';
        out += ch;
    }
    return out;
}

// glibc's program_invocation_short_name is the base name of argv[0], here the test binary, which
// report_failure puts in front of its lines.
const std::string program_name = program_invocation_short_name;

struct report_case {
    const char *name;
    failure error;
    std::string err;  // the whole of standard error
};

void PrintTo(const report_case &c, std::ostream *out)
{
    *out << c.name;
}

class FailureReportDeathTest : public testing::TestWithParam<report_case> {};

// report_failure returns the status rather than exiting, so std::exit turns it into the death-test
// child's exit code. The ^ and $ anchors require the escaped text to be all of standard error.
TEST_P(FailureReportDeathTest, PrintsTheKindsLinesAndGivesStatusOne)
{
    const report_case &c = GetParam();
    EXPECT_EXIT(std::exit(report_failure(c.error)), testing::ExitedWithCode(1), "^" + escape(c.err) + "$");
}

// Most kinds print "name: file: reason" and drop the file part when it is empty. For schedule and
// seedling_list the reason already starts with the file and line, and the file is not repeated.
// out_of_memory alone prints a three-line block without the program name.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FailureReportDeathTest,
    testing::Values(report_case{"cannot_open",
                                {failure::kind::cannot_open, "in.png", "No such file or directory"},
                                program_name + ": in.png: No such file or directory\n"},
                    report_case{"other",
                                {failure::kind::other, "out.png", "cannot write: No space left on device"},
                                program_name + ": out.png: cannot write: No space left on device\n"},
                    report_case{"not_a_seed_map",
                                {failure::kind::not_a_seed_map, "m.png", "is not a PNG image"},
                                program_name + ": m.png: is not a PNG image\n"},
                    report_case{"argument",
                                {failure::kind::argument, "", "density x is not a number"},
                                program_name + ": density x is not a number\n"},
                    report_case{"schedule",
                                {failure::kind::schedule, "s.tsv", "s.tsv:3: more than six cohort rows"},
                                program_name + ": s.tsv:3: more than six cohort rows\n"},
                    report_case{"seedling_list",
                                {failure::kind::seedling_list, "l.dat", "l.dat:2: a line longer than 4096 bytes"},
                                program_name + ": l.dat:2: a line longer than 4096 bytes\n"},
                    report_case{"out_of_memory",
                                {failure::kind::out_of_memory, "", "allocation failure 2 in matrix()"},
                                "Run-time error...\nallocation failure 2 in matrix()\n...now exiting to system...\n"}),
    [](const testing::TestParamInfo<report_case> &instance) { return std::string(instance.param.name); });

// A usage failure names the program and is followed by its usage; an empty
// reason leaves the usage alone.
failure usage_failure;

// The body receives only the command line, so the failure to report reaches it through the global
// set by run_refusing.
int refuse(const command_line &)
{
    return report_failure(usage_failure);
}

// argv holds only the program name, so no words reach the parser before the body runs. The value
// returned is program_main's exit status.
int run_refusing(const failure &error)
{
    usage_failure = error;
    program_description program;
    program.name = "sample";
    program.usage = "usage: sample WORD\n";
    char name[] = "sample";
    char *argv[] = {name, nullptr};
    return program_main(program, 1, argv, refuse);
}

// The second expectation shows that an empty reason prints no "sample:" line, only the usage.
TEST(FailureReportDeathTest, UsageFollowsTheReason)
{
    EXPECT_EXIT(std::exit(run_refusing({failure::kind::usage, "", "--seed needs a value"})), testing::ExitedWithCode(1),
                "^" + escape("sample: --seed needs a value\nusage: sample WORD\n") + "$");
    EXPECT_EXIT(std::exit(run_refusing({failure::kind::usage, "", ""})), testing::ExitedWithCode(1),
                "^" + escape("usage: sample WORD\n") + "$");
}

}  // namespace
