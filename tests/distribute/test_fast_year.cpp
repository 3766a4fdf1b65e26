// The fast year against the plain one: the same messages, grid and map
// bytes on random maps of every density, with 1, 2 and 4 threads; and on
// other seed words against a plain cell walk over the same stream.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "beta.h"
#include "cohort_schedule.h"
#include "deviate_engine.h"
#include "distrib.h"
#include "fast_year.h"
#include "field.h"
#include "fixture_maps.h"
#include "outcome.h"
#include "output_file.h"
#include "owners.h"
#include "program_run.h"
#include "random.h"
#include "ranged_arrays.h"
#include "seedling_grid.h"
#include "year_maps.h"
#include "year_run.h"
#include "year_thresholds.h"

namespace {

using namespace seedbank;
using namespace seedbank::distribute;

// The reference: distrib for every cohort, with the driver's messages.
outcome<std::vector<cohort_tally>> plain_cohorts(unsigned char **grid, std::vector<output_file> &outputs)
{
    // Runs distrib on each cohort of the built-in year in schedule order, printing the header
    // lines around them. The first cohort that fails ends the run with its error, so no later
    // header and no closing "Done." is printed. The caller restarts the random stream first.
    std::vector<cohort_tally> tallies;
    std::printf("Distributing:\n");
    for (const cohort_run &run : built_in_year("1", "2")) {
        std::printf("%s", run.header.c_str());
        outcome<cohort_tally> ran = distrib(grid, run.file_in, run.file_out, run.d_prob, run.pred, outputs);
        if (!ran)
            return ran.error();
        tallies.push_back(ran.value());
    }
    std::printf("Done.\n\n");
    return tallies;
}

// Wraps distribute_cohorts_fast in a callable with the same signature as plain_cohorts, holding a
// copy of the settings, so run_year and run_failing_year can take either route.
auto fast_cohorts(const year_settings &settings)
{
    return [settings](unsigned char **grid, std::vector<output_file> &outputs) {
        return distribute_cohorts_fast(grid, built_in_year("1", "2"), settings, outputs);
    };
}

// Equal only when both hold the same number of cohorts and each pair agrees on all six counts of
// its account.
bool same_tallies(const std::vector<cohort_tally> &a, const std::vector<cohort_tally> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].seeds_read != b[k].seeds_read || a[k].lost_to_predation != b[k].lost_to_predation ||
            a[k].germinated != b[k].germinated || a[k].dormant != b[k].dormant ||
            a[k].seedlings_kept != b[k].seedlings_kept || a[k].carried_over != b[k].carried_over)
            return false;
    return true;
}

// year_made's out, grid and maps, with the cohorts' tallies added so both accounts can be
// compared.
struct year_result : year_made {
    std::vector<cohort_tally> tallies;
};

// Runs `cohorts` in `directory` on a fresh grid and collects what it made.
template <typename Cohorts> year_result run_year(const std::string &directory, Cohorts cohorts)
{
    // The callback reports a failed run as a test failure and returns false. On success it copies
    // the tallies out through the captured reference, which is why tallies is declared before
    // run_year_in.
    std::vector<cohort_tally> tallies;
    year_made made = run_year_in(directory, [&](unsigned char **grid, std::vector<output_file> &outputs) {
        const outcome<std::vector<cohort_tally>> ran = cohorts(grid, outputs);
        if (!ran.ok()) {
            ADD_FAILURE() << ran.error().file << ": " << ran.error().reason;
            return false;
        }
        tallies = ran.value();
        return true;
    });
    return {std::move(made), std::move(tallies)};
}

year_result plain_year(const std::string &directory)
{
    // Both streams are restarted so the plain cohorts draw from the start of the stream, as in a
    // fresh process.
    restart_random_module();
    restart_beta_stream();
    return run_year(directory, plain_cohorts);
}

year_result fast_year(const std::string &directory, const year_settings &settings)
{
    return run_year(directory, fast_cohorts(settings));
}

void expect_same_year(const year_result &fast, const year_result &plain)
{
    // Compares the printed text, the accounts, the grid and every output map. A plain map must not
    // be empty, so two empty maps cannot pass as equal.
    EXPECT_EQ(fast.out, plain.out);
    EXPECT_TRUE(same_tallies(fast.tallies, plain.tallies)) << "the cohorts' accounts differ";
    EXPECT_TRUE(fast.grid == plain.grid) << "the grids differ";
    ASSERT_EQ(fast.maps.size(), plain.maps.size());
    for (std::size_t i = 0; i < fast.maps.size(); ++i) {
        EXPECT_FALSE(plain.maps[i].empty());
        EXPECT_TRUE(fast.maps[i] == plain.maps[i]) << "map Dorm" << i + 1 << "_Yr2.png differs";
    }
}

// Parameters: a map density and a thread count for the fast route.
class FastYear : public ::testing::TestWithParam<std::tuple<year_density, int>> {};

}  // namespace

TEST_P(FastYear, EqualsThePlainYear)
{
    // Two directories with identical maps keep the runs from reading or overwriting each other's
    // files; the plain year runs first.
    const auto &[d, threads] = GetParam();
    scratch_directory plain_dir;
    scratch_directory fast_dir;
    write_year_maps(plain_dir.path(), d);
    write_year_maps(fast_dir.path(), d);
    const year_result plain = plain_year(plain_dir.path());
    year_settings settings;
    settings.threads = threads;
    expect_same_year(fast_year(fast_dir.path(), settings), plain);
}

// Every density of year_densities with 1, 2 and 4 threads, named like "<density>_4Threads".
INSTANTIATE_TEST_SUITE_P(Densities, FastYear,
                         ::testing::Combine(::testing::ValuesIn(year_densities), ::testing::Values(1, 2, 4)),
                         [](const auto &instance) {
                             return std::string(std::get<0>(instance.param).name) + "_" +
                                    std::to_string(std::get<1>(instance.param)) + "Threads";
                         });

namespace {

// The plain walk of a year on any stream: cells x outer, y inner, each
// seed's deviates one at a time through the scalar engine.
year_result modelled_year(const std::string &directory, int32_t seed_word)
{
    // Each deviate is reduced to its rank among the year's thresholds, so comparing it with a
    // threshold becomes a comparison of small integers. index_of must find each cohort's
    // threshold, since its result is dereferenced.
    const std::vector<cohort_run> runs = built_in_year("1", "2");
    const threshold_ranks ranks = ranks_among(year_thresholds(runs));
    generator_state stream = seeded_state(seed_word);
    auto next = [&] {
        uint8_t rank = 0;
        make_ranks_plain(stream, ranks, &rank, 1);
        return rank;
    };
    year_result year;
    year.grid.assign(static_cast<std::size_t>(field_cells) * field_cells, 0);
    for (const cohort_step &step : cohort_schedule) {
        const decoded_image in = decode_png_file(directory + "/" + seed_map_name(step.input_prefix, "1"));
        const uint8_t survive = *ranks.index_of(1.0 - static_cast<double>(step.pred));
        const uint8_t dormant = *ranks.index_of(static_cast<double>(step.d_prob));
        std::vector<unsigned char> out(static_cast<std::size_t>(field_cells) * field_cells, 0);
        // Column and row 0 of the map are never visited. Each visited cell draws one deviate per
        // seed for predation, then one per survivor for dormancy.
        for (int x = 1; x < in.width; ++x)
            for (int y = 1; y < in.height; ++y) {
                int total = 0, dormants = 0;
                for (int s = 0; s < in.at(x, y); ++s)
                    total += next() <= survive;
                for (int s = 0; s < total; ++s)
                    dormants += next() <= dormant;
                unsigned char &cell =
                    year.grid[static_cast<std::size_t>(x - 1) * field_cells + static_cast<std::size_t>(y - 1)];
                // Germinated seeds add to the grid cell, saturating at 255: a cell at 250 with 10
                // germinations ends at 255.
                cell = static_cast<unsigned char>(std::min(cell + total - dormants, 255));
                // The dormant plane is laid out row by row (index y * field_cells + x), unlike the
                // grid, which is indexed by x first.
                out[static_cast<std::size_t>(y) * field_cells + static_cast<std::size_t>(x)] =
                    static_cast<unsigned char>(dormants);
            }
        // One plane per cohort, in schedule order, so maps[k] belongs to cohort_schedule[k].
        year.maps.emplace_back(out.begin(), out.end());
    }
    return year;
}

// A seed word for the fast route's stream and its thread count, with the test's name.
struct seed_case {
    const char *name;
    int32_t seed_word;
    int threads;
};

class FastYearSeed : public ::testing::TestWithParam<seed_case> {};

}  // namespace

TEST_P(FastYearSeed, EqualsThePlainWalkOfItsStream)
{
    const seed_case &c = GetParam();
    scratch_directory dir;
    // Maps of one fixed density; only the seed word and the thread count vary.
    write_year_maps(dir.path(), year_densities[2]);
    year_settings settings;
    settings.threads = c.threads;
    settings.seed_word = c.seed_word;
    const year_result fast = fast_year(dir.path(), settings);
    const year_result model = modelled_year(dir.path(), c.seed_word);
    EXPECT_TRUE(fast.grid == model.grid) << "the grids differ";
    // model.maps[k] is cohort k's dormant plane; cohort k writes Dorm(6-k).
    for (int k = 1; k < 6; ++k) {
        // Cohort 0, the oldest, writes no map, so the comparison starts at k = 1. Each written
        // map's index bytes must equal the model's plane.
        const decoded_image written = decode_png_file(dir / seed_map_name(cohort_schedule[k].output_prefix, "2"));
        ASSERT_EQ(written.width, field_cells);
        EXPECT_TRUE(std::string(written.index.begin(), written.index.end()) == model.maps[static_cast<std::size_t>(k)])
            << cohort_schedule[k].output_prefix;
    }
}

// Seed words -1, -4711 and 12345, each with the thread count named in its case.
INSTANTIATE_TEST_SUITE_P(Seeds, FastYearSeed,
                         ::testing::Values(seed_case{"MinusOne_1Thread", -1, 1}, seed_case{"MinusOne_2Threads", -1, 2},
                                           seed_case{"Other_4Threads", -4711, 4},
                                           seed_case{"Positive_2Threads", 12345, 2}),
                         [](const auto &instance) { return std::string(instance.param.name); });

namespace {

// A named way of damaging a year directory after its maps are written.
struct failing_case {
    const char *name;
    std::function<void(const std::string &directory)> break_year;
};

// A year's files broken in one place: the fast year fails where the plain
// one fails, having printed the same text, with the same failure.
const failing_case failing_cases[] = {
    {"FirstMapMissing", [](const std::string &d) { std::filesystem::remove(d + "/Dorm5_Yr1.png"); }},
    {"MiddleMapMissing", [](const std::string &d) { std::filesystem::remove(d + "/Dorm2_Yr1.png"); }},
    {"MiddleMapNotAPng", [](const std::string &d) { std::ofstream(d + "/Dorm3_Yr1.png") << "not a seed map"; }},
    {"MapWriteFails", [](const std::string &d) { std::filesystem::create_symlink("/dev/full", d + "/Dorm4_Yr2.png"); }},
    {"MapCannotBeOpened", [](const std::string &d) { std::filesystem::create_directory(d + "/Dorm3_Yr2.png"); }},
    {"WriteFailsThenMapMissing",
     [](const std::string &d) {
         // Writes to /dev/full fail for lack of space, so this output map cannot be written. An
         // input map is also removed, and both routes must report the same one of the two
         // failures.
         std::filesystem::create_symlink("/dev/full", d + "/Dorm5_Yr2.png");
         std::filesystem::remove(d + "/Dorm3_Yr1.png");
     }},
};

class FastYearFailure : public ::testing::TestWithParam<std::tuple<failing_case, int>> {};

struct failed_year {
    std::string out;
    status result;
};

// Keeps only whether the run failed and its error, dropping the tallies.
status as_status(const outcome<std::vector<cohort_tally>> &ran)
{
    if (ran)
        return {};
    return ran.error();
}

template <typename Cohorts> failed_year run_failing_year(const std::string &directory, Cohorts cohorts)
{
    // Runs the cohorts with `directory` as the working directory, on a cleared grid with standard
    // output captured, and restores the previous directory afterwards.
    const std::string previous = std::filesystem::current_path();
    EXPECT_EQ(chdir(directory.c_str()), 0);
    owned_cmatrix grid(1, field_cells, 1, field_cells);
    clear_grid(grid.get());
    std::vector<output_file> outputs;
    testing::internal::CaptureStdout();
    failed_year year;
    year.result = as_status(cohorts(grid.get(), outputs));
    // Flushed before the capture ends so that text still buffered by printf is included.
    std::fflush(stdout);
    year.out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(chdir(previous.c_str()), 0);
    return year;
}

}  // namespace

TEST_P(FastYearFailure, FailsWhereThePlainYearFails)
{
    const auto &[c, threads] = GetParam();
    scratch_directory plain_dir;
    scratch_directory fast_dir;
    for (const std::string &dir : {plain_dir.path(), fast_dir.path()}) {
        write_year_maps(dir, year_densities[1]);
        c.break_year(dir);
    }
    // The plain route draws from the global stream, restarted here so it starts fresh; both
    // directories were broken the same way above.
    restart_random_module();
    restart_beta_stream();
    const failed_year plain = run_failing_year(plain_dir.path(), plain_cohorts);
    year_settings settings;
    settings.threads = threads;
    const failed_year fast = run_failing_year(fast_dir.path(), fast_cohorts(settings));
    ASSERT_FALSE(plain.result.ok());
    ASSERT_FALSE(fast.result.ok());
    // Beyond both runs failing, the text printed up to the failure and the error's what, file and
    // reason must all match.
    EXPECT_EQ(fast.out, plain.out);
    EXPECT_EQ(fast.result.error().what, plain.result.error().what);
    EXPECT_EQ(fast.result.error().file, plain.result.error().file);
    EXPECT_EQ(fast.result.error().reason, plain.result.error().reason);
}

// Each failing case with 1 and 2 threads.
INSTANTIATE_TEST_SUITE_P(Cases, FastYearFailure,
                         ::testing::Combine(::testing::ValuesIn(failing_cases), ::testing::Values(1, 2)),
                         [](const auto &instance) {
                             return std::string(std::get<0>(instance.param).name) + "_" +
                                    std::to_string(std::get<1>(instance.param)) + "Threads";
                         });
