// The year's plan from winter's options: every name read and written, in
// the directories the options give; and the seedling list that both the
// plain and the fast year write through write_year_list.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "field.h"
#include "outcome.h"
#include "output_file.h"
#include "owners.h"
#include "program_run.h"
#include "seedling_grid.h"
#include "year_plan.h"

namespace {

using namespace seedbank;
using namespace seedbank::distribute;

// Checks that plan_year turns winter_options and a probability table into a year_plan whose names
// are the directory, prefix and label joined as given, and that cohort_runs and built_in_year
// expand a plan into six cohort_run records. write_year_list is then driven through a grid filled
// by grid_with_seedlings, with a callback told whether the list opened. Its outcome, the queued
// output_file and commit_outputs decide what reaches disk. When both the callback and the list
// fail, the callback's reason is the one returned.
struct plan_case {
    const char *name;
    const char *input_label, *output_label, *input_dir, *output_dir;
    std::vector<std::string> maps_read;     // oldest cohort first
    std::vector<std::string> maps_written;  // Dorm5 first
    std::string list;
};

// "in" gains a slash while "out/" keeps a single one. An empty label gives "Dorm5_Yr.png", and a
// slash in a label is kept in the name unchanged.
const plan_case plan_cases[] = {
    {"BuiltIn",
     "1",
     "2",
     "",
     "",
     {"Dorm5_Yr1.png", "Dorm4_Yr1.png", "Dorm3_Yr1.png", "Dorm2_Yr1.png", "Dorm1_Yr1.png", "Seeds_Yr1.png"},
     {"Dorm5_Yr2.png", "Dorm4_Yr2.png", "Dorm3_Yr2.png", "Dorm2_Yr2.png", "Dorm1_Yr2.png"},
     "Seeds_Yr2.dat"},
    {"Directories",
     "7",
     "8",
     "in",
     "out/",
     {"in/Dorm5_Yr7.png", "in/Dorm4_Yr7.png", "in/Dorm3_Yr7.png", "in/Dorm2_Yr7.png", "in/Dorm1_Yr7.png",
      "in/Seeds_Yr7.png"},
     {"out/Dorm5_Yr8.png", "out/Dorm4_Yr8.png", "out/Dorm3_Yr8.png", "out/Dorm2_Yr8.png", "out/Dorm1_Yr8.png"},
     "out/Seeds_Yr8.dat"},
    {"EmptyAndSlashedLabels",
     "",
     "sub/3",
     "",
     "",
     {"Dorm5_Yr.png", "Dorm4_Yr.png", "Dorm3_Yr.png", "Dorm2_Yr.png", "Dorm1_Yr.png", "Seeds_Yr.png"},
     {"Dorm5_Yrsub/3.png", "Dorm4_Yrsub/3.png", "Dorm3_Yrsub/3.png", "Dorm2_Yrsub/3.png", "Dorm1_Yrsub/3.png"},
     "Seeds_Yrsub/3.dat"},
};

// Only the labels and directories are set. The stats and schedule files stay empty, as the test of
// those fields shows.
winter_options options_of(const char *input_label, const char *output_label, const char *input_dir,
                          const char *output_dir)
{
    winter_options options;
    options.input_label = input_label;
    options.output_label = output_label;
    options.input_dir = input_dir;
    options.output_dir = output_dir;
    return options;
}

class YearPlanNames : public ::testing::TestWithParam<plan_case> {};

// A table whose every entry differs from the built-in one.
cohort_probability_table other_probabilities()
{
    // Entry k gets 0.125 × (k + 1) and 0.0625 × (k + 1), for example 0.125 and 0.0625 for k = 0,
    // or 0.75 and 0.375 for k = 5. All are exact floats, so the exact EXPECT_EQ on them below
    // holds.
    cohort_probability_table table{};
    for (std::size_t k = 0; k < table.size(); ++k)
        table[k] = {0.125f * static_cast<float>(k + 1), 0.0625f * static_cast<float>(k + 1)};
    return table;
}

}  // namespace

TEST_P(YearPlanNames, NamesEveryFileInAndOutAndTheCohortRuns)
{
    const plan_case &c = GetParam();
    const cohort_probability_table probabilities = other_probabilities();
    const year_plan plan =
        plan_year(options_of(c.input_label, c.output_label, c.input_dir, c.output_dir), probabilities);
    EXPECT_EQ(std::vector<std::string>(plan.maps_read.begin(), plan.maps_read.end()), c.maps_read);
    EXPECT_EQ(std::vector<std::string>(plan.maps_written.begin(), plan.maps_written.end()), c.maps_written);
    EXPECT_EQ(plan.seedling_list, c.list);

    // Cohort k reads map k and writes map k - 1; the oldest writes none.
    const std::vector<cohort_run> runs = cohort_runs(plan);
    ASSERT_EQ(runs.size(), 6u);
    for (std::size_t k = 0; k < runs.size(); ++k) {
        EXPECT_EQ(runs[k].file_in, c.maps_read[k]) << "cohort " << k;
        // Cohort 0, the oldest, writes nothing, so its file_out is empty. Cohort k writes the (k -
        // 1)th written name, for example the fresh cohort writes Dorm1.
        EXPECT_EQ(runs[k].file_out, k == 0 ? "" : c.maps_written[k - 1]) << "cohort " << k;
        // Exact float equality: the runs must carry the table's values through untouched.
        EXPECT_EQ(runs[k].d_prob, probabilities[k].d_prob) << "cohort " << k;
        EXPECT_EQ(runs[k].pred, probabilities[k].pred) << "cohort " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Options, YearPlanNames, ::testing::ValuesIn(plan_cases),
                         [](const auto &instance) { return std::string(instance.param.name); });

TEST(YearPlan, KeepsTheStatsAndScheduleFilesAsGiven)
{
    // Output directory "out", yet the stats and schedule names below stay unprefixed.
    winter_options options = options_of("1", "2", "", "out");
    const year_plan built_in = plan_year(options, built_in_probabilities());
    EXPECT_EQ(built_in.stats_file, "");
    EXPECT_EQ(built_in.schedule_file, "");
    // The same name fills the stats file's schedule column.
    EXPECT_EQ(schedule_name(built_in), "built-in");

    // Named by the user, relative to the working directory, not the output
    // directory.
    options.stats_file = "stats.csv";
    options.schedule_file = "wet,year.tsv";
    const year_plan scenario = plan_year(options, built_in_probabilities());
    EXPECT_EQ(scenario.stats_file, "stats.csv");
    EXPECT_EQ(scenario.schedule_file, "wet,year.tsv");
    EXPECT_EQ(schedule_name(scenario), "wet,year.tsv");
}

TEST(YearPlan, TheBuiltInYearRunsTheScheduleInTheCurrentDirectory)
{
    const std::vector<cohort_run> runs = built_in_year("4", "5");
    const cohort_probability_table built_in = built_in_probabilities();
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_EQ(runs[0].header, "\t5 Year Dormant Seeds\n");
    EXPECT_EQ(runs[5].header, "\tFresh Seeds\n\n");
    EXPECT_EQ(runs[5].file_in, "Seeds_Yr4.png");
    EXPECT_EQ(runs[5].file_out, "Dorm1_Yr5.png");
    for (std::size_t k = 0; k < runs.size(); ++k) {
        EXPECT_EQ(runs[k].d_prob, built_in[k].d_prob) << "cohort " << k;
        EXPECT_EQ(runs[k].pred, built_in[k].pred) << "cohort " << k;
    }
}

namespace {

// A field grid with the given seedlings.
struct grid_with_seedlings {
    // Owns the matrix; the grid is read through owner.get().
    owned_cmatrix owner{1, field_cells, 1, field_cells};
    explicit grid_with_seedlings(const std::vector<std::pair<int, int>> &cells)
    {
        // Clears first because seedlings are added with ++, so each cell's count equals its number
        // of appearances in the list.
        clear_grid(owner.get());
        for (const auto &[x, y] : cells)
            ++owner.get()[x][y];
    }
};

struct list_case {
    const char *name;
    // Passed straight to write_year_list, so each failure mode is checked both on and off a
    // thread.
    bool on_thread;
    bool list_opens;     // the list's name can be opened
    bool meanwhile_ok;   // what `meanwhile` returns
    bool written;        // the list joins the outputs
    std::string reason;  // of the failure returned; empty: none
};

// When both fail, the callback's "meanwhile" reason is the one returned.
const list_case list_cases[] = {
    {"Written", false, true, true, true, ""},
    {"WrittenOnAThread", true, true, true, true, ""},
    {"MeanwhileFails", false, true, false, false, "meanwhile"},
    {"MeanwhileFailsOnAThread", true, true, false, false, "meanwhile"},
    {"ListCannotBeOpened", true, false, true, false, "list"},
    {"BothFailMeanwhileFirst", true, false, false, false, "meanwhile"},
};

class YearList : public ::testing::TestWithParam<list_case> {};

}  // namespace

TEST_P(YearList, WritesTheGridAndReportsFailuresInTheirOrder)
{
    const list_case &c = GetParam();
    scratch_directory dir;
    if (!c.list_opens)
        std::filesystem::create_directory(dir / "Seeds_Yr2.dat");
    // The duplicate at (3, 9) must give two lines. The cells at the edges check the widest
    // numbers, and lines come out ordered by x.
    grid_with_seedlings grid({{3, 9}, {3, 9}, {2, 4999}, {5000, 1}});
    std::vector<output_file> outputs;
    std::vector<bool> calls;
    const outcome<long long> listed =
        write_year_list(grid.owner.get(), dir / "Seeds_Yr2.dat", outputs, c.on_thread, [&](bool opened) -> status {
            calls.push_back(opened);
            if (!c.meanwhile_ok)
                return failure{failure::kind::argument, "", "meanwhile"};
            return {};
        });
    // The callback runs exactly once in every case, even when the list cannot be opened.
    EXPECT_EQ(calls, std::vector<bool>{c.list_opens}) << "called once, told whether the list opened";
    if (c.written) {
        ASSERT_TRUE(listed.ok()) << listed.error().reason;
        EXPECT_EQ(listed.value(), 4);
        ASSERT_EQ(outputs.size(), 1u);
        // Nothing is on disk until commit_outputs moves the queued output into place.
        ASSERT_TRUE(commit_outputs(outputs).ok());
        EXPECT_EQ(read_file(dir / "Seeds_Yr2.dat"), "  2   4999\n  3     9\n  3     9\n5000     1\n");
        return;
    }
    ASSERT_FALSE(listed.ok());
    // A failed list queues no output.
    EXPECT_TRUE(outputs.empty());
    if (c.reason == "meanwhile") {
        EXPECT_EQ(listed.error().reason, "meanwhile");
    } else {
        EXPECT_NE(listed.error().reason, "meanwhile");
    }
    outputs.clear();
    // When the list cannot open, the directory made at its name is still there, so the emptiness
    // check is skipped.
    if (c.list_opens) {
        EXPECT_EQ(snapshot(dir.path()).size(), 0u) << "the list's temporary file is dropped";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, YearList, ::testing::ValuesIn(list_cases),
                         [](const auto &instance) { return std::string(instance.param.name); });

TEST(YearList, GivesAnEmptyGridItsOneSeedling)
{
    scratch_directory dir;
    grid_with_seedlings grid({});
    std::vector<output_file> outputs;
    const outcome<long long> listed =
        write_year_list(grid.owner.get(), dir / "Seeds_Yr2.dat", outputs, true, [](bool) -> status { return {}; });
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed.value(), 1);
    // The empty grid itself gains the seedling at (100, 100), not just the written list.
    EXPECT_EQ(grid.owner.get()[100][100], 1);
    ASSERT_TRUE(commit_outputs(outputs).ok());
    EXPECT_EQ(read_file(dir / "Seeds_Yr2.dat"), "100   100\n");
}
