/*
 * Checks one refused run by snapshotting the directory before and after the program runs, then
 * comparing status, output and error text.
 */
#include "refusal_cases.h"

#include <gtest/gtest.h>

#include "program_run.h"

void expect_refused(const std::string &program, const refusal_case &c, const std::string &usage,
                    const std::string &directory)
{
    const auto before = snapshot(directory);
    const program_result run = run_program(program, c.arguments, directory);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, c.out);
    // An empty message adds no line, so standard error is either the usage alone or nothing.
    const std::string err = c.message.empty() ? "" : c.message + "\n";
    EXPECT_EQ(run.err, err + (c.usage_follows ? usage : ""));
    EXPECT_TRUE(snapshot(directory) == before) << "the run created or changed a file";
}
