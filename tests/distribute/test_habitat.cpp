// Habitat classes: the schedule's habitat rows and their refusals, each
// cell deciding with its own class's single-precision values, the fast year
// equal to the plain one on every density and layout of classes, the
// one-class year equal to the year without classes, and the refusals that
// leave every file as it was.
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "beta.h"
#include "cohort_schedule.h"
#include "distrib.h"
#include "fast_year.h"
#include "field.h"
#include "fixture_maps.h"
#include "habitat.h"
#include "output_file.h"
#include "owners.h"
#include "program_run.h"
#include "random.h"
#include "ranged_arrays.h"
#include "schedule_file.h"
#include "seedling_grid.h"
#include "year_plan.h"
#include "year_maps.h"
#include "year_run.h"

using namespace seedbank;
using namespace seedbank::distribute;

namespace {

// --- The schedule's habitat rows ---

// A schedule with a habitat column: `classes` classes whose value of
// cohort k is value(class, k).
std::string habitat_schedule_text(int classes, const std::function<cohort_probabilities(int, int)> &value)
{
    std::string text = "habitat\tcohort\td_prob\tpred\n";
    char line[128];
    for (int c = 0; c < classes; ++c)
        for (int k = 0; k < 6; ++k) {
            const cohort_probabilities v = value(c, k);
            // Nine significant digits print a float so that reading it back at single precision
            // gives the same value. The float goes through double because printf's variable
            // arguments take doubles. k picks the cohort name by its index in cohort_names.
            std::snprintf(line, sizeof line, "%d\t%s\t%.9g\t%.9g\n", c, cohort_names[static_cast<std::size_t>(k)],
                          static_cast<double>(v.d_prob), static_cast<double>(v.pred));
            text += line;
        }
    return text;
}

// The class is ignored, so every class gets the built-in values of cohort k. A schedule built from
// this is what the one-class tests compare against the bare year.
cohort_probabilities built_in_value(int, int k)
{
    return built_in_probabilities()[static_cast<std::size_t>(k)];
}

TEST(HabitatSchedule, ReadsEveryClassAtSinglePrecisionInAnyOrder)
{
    const auto read = parse_schedule_contents("# classes\ncohort\tpred\thabitat\td_prob\n"
                                              "fresh\t0.4\t7\t0.75\ndorm5\t0.8\t7\t0.48\ndorm4\t0.7\t7\t0.9\n"
                                              "dorm3\t0.6\t7\t0.95\ndorm2\t0.5\t7\t0.89\ndorm1\t0.45\t7\t0.88\n"
                                              "dorm5\t1e-50\t0\t0.1\ndorm4\t0\t0\t0\ndorm3\t0\t0\t0\n"
                                              "dorm2\t0\t0\t0\ndorm1\t0\t0\t0\nfresh\t0x1p-1\t0\t1\n",
                                              "h.tsv");
    ASSERT_TRUE(read) << read.error().reason;
    const schedule_contents &contents = read.value();
    ASSERT_TRUE(contents.habitats);
    EXPECT_EQ(contents.header_line, 2);
    // Exactly the two classes that have rows are marked among the 256 possible classes.
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(contents.habitats->listed[static_cast<std::size_t>(c)], c == 0 || c == 7) << c;
    EXPECT_EQ(contents.habitats->first_line[7], 3);
    EXPECT_EQ(contents.habitats->first_line[0], 9);
    for (std::size_t k = 0; k < 6; ++k) {
        // Comparing bit patterns requires the exact same single-precision values as
        // cohort_schedule, not merely close ones.
        EXPECT_EQ(std::bit_cast<uint32_t>(contents.habitats->classes[7][k].d_prob),
                  std::bit_cast<uint32_t>(cohort_schedule[k].d_prob));
        EXPECT_EQ(std::bit_cast<uint32_t>(contents.habitats->classes[7][k].pred),
                  std::bit_cast<uint32_t>(cohort_schedule[k].pred));
    }
    // d_prob is read as the float 0.1f, not as a double.
    EXPECT_EQ(std::bit_cast<uint32_t>(contents.habitats->classes[0][0].d_prob), std::bit_cast<uint32_t>(0.1f));
    EXPECT_EQ(contents.habitats->classes[0][0].pred, 0.0f);
    // Index 5 is the fresh cohort, whose pred was written as 0x1p-1.
    EXPECT_EQ(contents.habitats->classes[0][5].pred, 0.5f);
    // A schedule without the column reads as before, and the reader of
    // such schedules refuses one with it at its header line.
    EXPECT_FALSE(parse_schedule_contents("d_prob\tpred\n0\t0\n0\t0\n0\t0\n0\t0\n0\t0\n0\t0\n", "p.tsv")
                     .value()
                     .habitats);
    const auto refused = parse_schedule(habitat_schedule_text(1, built_in_value), "h.tsv");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().reason, "h.tsv:1: a habitat column needs a habitat map (--habitat)");
}

// One malformed schedule. name becomes the test name, text is the whole file, and reason is the
// exact message expected.
struct refusal_case {
    const char *name;
    std::string text;
    std::string reason;
};

// Lets googletest print a failing case by its name.
void PrintTo(const refusal_case &c, std::ostream *out)
{
    *out << c.name;
}

class HabitatScheduleRefusal : public testing::TestWithParam<refusal_case> {};

TEST_P(HabitatScheduleRefusal, NamesTheFileAndLine)
{
    const auto read = parse_schedule_contents(GetParam().text, "bad.tsv");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().what, failure::kind::schedule);
    EXPECT_EQ(read.error().file, "bad.tsv");
    EXPECT_EQ(read.error().reason, GetParam().reason);
}

const std::string keyed = "habitat\tcohort\td_prob\tpred\n";
const std::string class_3 = "3\tdorm5\t0.48\t0.8\n3\tdorm4\t0.9\t0.7\n3\tdorm3\t0.95\t0.6\n3\tdorm2\t0.89\t0.5\n"
                            "3\tdorm1\t0.88\t0.45\n3\tfresh\t0.75\t0.4\n";

INSTANTIATE_TEST_SUITE_P(
    Refusals, HabitatScheduleRefusal,
    testing::Values(
        refusal_case{"without_cohort_column", "habitat\td_prob\tpred\n",
                     "bad.tsv:1: a habitat column needs a cohort column"},
        refusal_case{"habitat_twice", "habitat\tcohort\thabitat\td_prob\tpred\n",
                     "bad.tsv:1: column 'habitat' appears twice"},
        refusal_case{"no_rows", "# none\n" + keyed + "\n", "bad.tsv:3: the file ends before any habitat row"},
        refusal_case{"class_256", keyed + "256\tdorm5\t0.48\t0.8\n",
                     "bad.tsv:2: habitat: '256' is not a whole number from 0 to 255"},
        refusal_case{"negative_class", keyed + "-1\tdorm5\t0.48\t0.8\n",
                     "bad.tsv:2: habitat: '-1' is not a whole number from 0 to 255"},
        refusal_case{"class_as_text", keyed + "1.0\tdorm5\t0.48\t0.8\n",
                     "bad.tsv:2: habitat: '1.0' is not a whole number from 0 to 255"},
        refusal_case{"empty_class", keyed + "\tdorm5\t0.48\t0.8\n",
                     "bad.tsv:2: habitat: '' is not a whole number from 0 to 255"},
        refusal_case{"repeated_row", keyed + class_3 + "3\tdorm2\t0.1\t0.1\n",
                     "bad.tsv:8: habitat 3, cohort 'dorm2' appears twice"},
        refusal_case{"missing_cohort", keyed + class_3 + "4\tdorm5\t0.48\t0.8\n4\tdorm4\t0.9\t0.7\n",
                     "bad.tsv:8: habitat 4 has no row for cohort 'dorm3'"},
        refusal_case{"unknown_cohort", keyed + "3\tdorm6\t0.48\t0.8\n",
                     "bad.tsv:2: unknown cohort 'dorm6' (the cohorts are dorm5, dorm4, dorm3, dorm2, dorm1, fresh)"},
        refusal_case{"value_outside", keyed + "3\tdorm5\t1.5\t0.8\n", "bad.tsv:2: d_prob: '1.5' lies outside [0, 1]"},
        refusal_case{"missing_field", keyed + "3\tdorm5\t0.48\n", "bad.tsv:2: 3 fields where the header has 4"}),
    [](const testing::TestParamInfo<refusal_case> &instance) { return std::string(instance.param.name); });

// --- Years with classes, in process ---

// A habitat map of `width` x `height` pixels with class(x, y).
void write_habitat_map(const std::string &path, int width, int height, const std::function<int(int, int)> &habitat)
{
    // The map is written with the seed-map writer, with the class as the pixel value.
    write_seed_map_file(path, width, height, habitat);
}

// How the classes lie on the field and what values they take.
struct class_layout {
    // name is used in the instantiated test names.
    const char *name;
    int classes;
    // Must return a value below classes for every pixel, or the map would hold a class that has no
    // rows.
    std::function<int(int, int)> habitat;                     // class of pixel (x, y), < classes
    std::function<cohort_probabilities(int, int)> value;      // of class c, cohort k
};

// Values from a few of each kind, so that 256 classes still fit the ranks.
cohort_probabilities pooled_value(int c, int k)
{
    // Each class takes its d_prob and pred from these eight-entry tables by a rotating index, so
    // at most eight distinct values appear per column. For example, class 1, cohort 0 gets
    // d_probs[3] = 0.89 and preds[5] = 0.4.
    static const float d_probs[] = {0.48f, 0.9f, 0.95f, 0.89f, 0.88f, 0.75f, 0.1f, 0.333f};
    static const float preds[] = {0.8f, 0.7f, 0.6f, 0.5f, 0.45f, 0.4f, 0.05f, 0.999f};
    return {d_probs[(c * 3 + k) % 8], preds[(c * 5 + k * 3) % 8]};
}

// Every class its own values: 2, 3 or a few classes, distinct in each.
cohort_probabilities own_value(int c, int k)
{
    // Class 0 keeps the built-in values, so cells outside a smaller map behave as they would
    // without classes.
    if (c == 0)
        return built_in_value(c, k);
    // For class 1, step is 0.0625, so cohort 0 gets d_prob 0.3625 and pred 0.18125. fmod keeps
    // every value within [0, 1).
    const float step = 0.0625f * static_cast<float>(c);
    return {std::fmod(0.3f + step + 0.01f * static_cast<float>(k), 1.0f),
            std::fmod(0.15f + 0.5f * step + 0.02f * static_cast<float>(k), 1.0f)};
}

// A deterministic hash of the pixel coordinates, reduced modulo classes. The map writer and every
// later call see the same class for each pixel. The arithmetic is unsigned, so the multiplications
// wrap instead of overflowing. classes must be positive.
int noise(int x, int y, int classes)
{
    std::uint32_t h = static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 2246822519u;
    h ^= h >> 15;
    h *= 2654435761u;
    h ^= h >> 13;
    return static_cast<int>(h % static_cast<std::uint32_t>(classes));
}

// Stripes alternate between classes 0 and 1 every 7 columns. The checkerboard cycles through
// classes 0 to 2 in 5-by-5 blocks. The two noise layouts scatter classes pixel by pixel.
const class_layout layouts[] = {
    {"Stripes2", 2, [](int x, int) { return (x / 7) % 2; }, own_value},
    {"Checkerboard3", 3, [](int x, int y) { return (x / 5 + y / 5) % 3; }, own_value},
    {"Noise3", 3, [](int x, int y) { return noise(x, y, 3); }, own_value},
    {"Noise256", 256, [](int x, int y) { return noise(x, y, 256); }, pooled_value},
};

// The plan of year 1 to 2 with the classes of `layout` and the habitat map
// `map_file` (smaller than the seed maps: the cells beyond it are class 0).
std::vector<cohort_run> habitat_runs(const class_layout &layout, const std::string &map_file)
{
    // The schedule is built as text and parsed, so the values pass through the same reader as a
    // file would. EXPECT is used rather than ASSERT because this function returns a value.
    const auto read = parse_schedule_contents(habitat_schedule_text(layout.classes, layout.value), "h.tsv");
    EXPECT_TRUE(read) << read.error().reason;
    // Starts from the built-in plan with labels 1 and 2, then swaps in the habitat schedule.
    year_plan plan = built_in_plan("1", "2");
    plan.schedule_file = "h.tsv";
    plan.habitats = read.value().habitats;
    outcome<habitat_map> map = read_habitat_map(map_file);
    EXPECT_TRUE(map) << map.error().reason;
    // Checks the map's classes against the schedule's rows under the schedule name h.tsv. The
    // refusal case ClassAbsentFromSchedule shows the program making the same check.
    EXPECT_TRUE(check_habitat_classes(map.value(), *plan.habitats, "h.tsv"));
    // The map is shared as const by the cohort runs that carry the classes, which distrib later
    // receives as run.classes.
    return cohort_runs(plan, std::make_shared<const habitat_map>(std::move(map.value())));
}

// Adds the cohort tallies and the per-class tallies to what run_year_in returns.
struct year_result : year_made {
    std::vector<cohort_tally> tallies;
    std::vector<class_tallies> by_class;
};

// Two tallies are equal only when all six counts match.
bool same_tally(const cohort_tally &a, const cohort_tally &b)
{
    return a.seeds_read == b.seeds_read && a.lost_to_predation == b.lost_to_predation &&
           a.germinated == b.germinated && a.dormant == b.dormant && a.seedlings_kept == b.seedlings_kept &&
           a.carried_over == b.carried_over;
}

using cohorts_function =
    std::function<bool(unsigned char **, std::vector<output_file> &, std::vector<cohort_tally> &,
                       std::vector<class_tallies> &)>;

// The callback fills tallies and by_class by reference inside run_year_in, and both are then moved
// into the result beside its outputs.
year_result run_year(const std::string &directory, const cohorts_function &cohorts)
{
    std::vector<cohort_tally> tallies;
    std::vector<class_tallies> by_class;
    year_made made = run_year_in(directory, [&](unsigned char **grid, std::vector<output_file> &outputs) {
        return cohorts(grid, outputs, tallies, by_class);
    });
    return {std::move(made), std::move(tallies), std::move(by_class)};
}

// The reference: distrib with the classes, cohort by cohort.
year_result plain_year(const std::string &directory, const std::vector<cohort_run> &runs)
{
    // Both random streams restart, so the reference year draws its deviates from the start of each
    // stream.
    restart_random_module();
    restart_beta_stream();
    return run_year(directory, [&](unsigned char **grid, std::vector<output_file> &outputs,
                                   std::vector<cohort_tally> &tallies, std::vector<class_tallies> &by_class) {
        // These lines become the progress output that expect_same_year compares with the fast
        // year's.
        std::printf("Distributing:\n");
        // The reserve keeps each pointer taken from emplace_back valid while the later cohorts
        // append, because the vector never reallocates within the loop.
        by_class.reserve(runs.size());
        for (const cohort_run &run : runs) {
            std::printf("%s", run.header.c_str());
            outcome<cohort_tally> ran = distrib(grid, run.file_in, run.file_out, run.d_prob, run.pred, outputs,
                                                run.classes.get(), &by_class.emplace_back());
            // The first failed cohort ends the year. Its by_class entry has already been appended.
            if (!ran)
                return false;
            tallies.push_back(ran.value());
        }
        std::printf("Done.\n\n");
        return true;
    });
}

year_result fast_year(const std::string &directory, const std::vector<cohort_run> &runs, int threads)
{
    return run_year(directory, [&](unsigned char **grid, std::vector<output_file> &outputs,
                                   std::vector<cohort_tally> &tallies, std::vector<class_tallies> &by_class) {
        year_settings settings;
        // Two threads are used in the parameterized tests and one in the decision test.
        settings.threads = threads;
        outcome<std::vector<cohort_tally>> ran =
            distribute_cohorts_fast(grid, runs, settings, outputs, nullptr, &by_class);
        if (!ran)
            return false;
        tallies = ran.value();
        return true;
    });
}

void expect_same_year(const year_result &fast, const year_result &plain)
{
    // The years must match in progress output, cohort tallies, all 256 class tallies of every
    // cohort, the seedling grid, and every output map.
    EXPECT_EQ(fast.out, plain.out);
    ASSERT_EQ(fast.tallies.size(), plain.tallies.size());
    for (std::size_t k = 0; k < plain.tallies.size(); ++k)
        EXPECT_TRUE(same_tally(fast.tallies[k], plain.tallies[k])) << "cohort " << k;
    ASSERT_EQ(fast.by_class.size(), plain.by_class.size());
    for (std::size_t k = 0; k < plain.by_class.size(); ++k)
        for (std::size_t c = 0; c < 256; ++c)
            EXPECT_TRUE(same_tally(fast.by_class[k][c], plain.by_class[k][c])) << "cohort " << k << " class " << c;
    EXPECT_TRUE(fast.grid == plain.grid) << "the grids differ";
    for (std::size_t i = 0; i < plain.maps.size(); ++i) {
        // Guards against passing the test by comparing two empty maps.
        EXPECT_FALSE(plain.maps[i].empty());
        EXPECT_TRUE(fast.maps[i] == plain.maps[i]) << "map Dorm" << i + 1 << "_Yr2.png differs";
    }
}

// Each parameter pairs a seed density with a class layout.
class HabitatFastYear : public testing::TestWithParam<std::tuple<year_density, class_layout>> {};

}  // namespace

TEST_P(HabitatFastYear, EqualsThePlainYear)
{
    const auto &[d, layout] = GetParam();
    scratch_directory plain_dir, fast_dir, maps_dir;
    // Identical inputs go to separate directories, so neither run reads the other's outputs.
    write_year_maps(plain_dir.path(), d);
    write_year_maps(fast_dir.path(), d);
    // Smaller than the seed maps: the cells beyond it are class 0.
    write_habitat_map(maps_dir / "classes.png", d.width * 3 / 4, d.height * 4 / 5, layout.habitat);
    const std::vector<cohort_run> runs = habitat_runs(layout, maps_dir / "classes.png");
    // Unless the fast path accepts these runs, the comparison below would not test it.
    ASSERT_TRUE(fast_year_takes(runs));
    const year_result plain = plain_year(plain_dir.path(), runs);
    // Every class took seeds and the classes' accounts add up to the cohort's.
    for (std::size_t k = 0; k < plain.by_class.size(); ++k) {
        // The classes' tallies for cohort k are added into a zeroed tally, then compared with the
        // cohort's total.
        cohort_tally sum;
        for (const cohort_tally &tally : plain.by_class[k])
            add_tally(sum, tally);
        EXPECT_TRUE(same_tally(sum, plain.tallies[k]));
    }
    // The fast year runs with two threads against the plain reference.
    expect_same_year(fast_year(fast_dir.path(), runs, 2), plain);
}

// Every density is run with every layout, and the test names join the two names with an
// underscore.
INSTANTIATE_TEST_SUITE_P(Layouts, HabitatFastYear,
                         testing::Combine(testing::ValuesIn(year_densities), testing::ValuesIn(layouts)),
                         [](const auto &instance) {
                             return std::string(std::get<0>(instance.param).name) + "_" +
                                    std::get<1>(instance.param).name;
                         });

TEST(HabitatFastYear, EqualsThePlainYearOnAFullDenseField)
{
    // A square of field_cells by field_cells, with every cell seeded with between least and most
    // seeds.
    const year_density full = {"Full", field_cells, field_cells, 1.0, 1, 2};
    scratch_directory plain_dir, fast_dir, maps_dir;
    for (const std::string &dir : {plain_dir.path(), fast_dir.path()}) {
        // Every cohort except Seeds_Yr gets a sparse map holding a single cell at (1, 1) with 3
        // seeds.
        for (const cohort_step &step : cohort_schedule)
            if (std::string(step.input_prefix) != "Seeds_Yr")
                write_sparse_seed_map_file(dir + "/" + seed_map_name(step.input_prefix, "1"), {{1, 1, 3}});
        // A new generator with the same seed is created for each directory, so both get identical
        // Seeds_Yr1 maps.
        std::mt19937 random(5);
        std::uniform_int_distribution<int> seeds(full.least, full.most);
        write_seed_map_file(dir + "/Seeds_Yr1.png", full.width, full.height, [&](int, int) { return seeds(random); });
    }
    // The Noise3 classes cover the whole field, so no cell falls back to class 0.
    write_habitat_map(maps_dir / "classes.png", field_cells, field_cells, layouts[2].habitat);
    const std::vector<cohort_run> runs = habitat_runs(layouts[2], maps_dir / "classes.png");
    expect_same_year(fast_year(fast_dir.path(), runs, 2), plain_year(plain_dir.path(), runs));
}

// A class's thresholds are its own single-precision values: the first
// deviate of the stream decides a seed of class 1 (1 - pred just at or above
// it: survives) and of class 2 (the next float of pred: lost) differently,
// on both paths.
TEST(HabitatDecision, EachCellComparesWithItsOwnClassAtSinglePrecision)
{
    restart_random_module();
    restart_beta_stream();
    // The first deviate the restarted beta stream will give. The years below restart the streams
    // again and draw this same value first.
    const long double first = ibeta(1, 1);
    // The first loop lowers survives until 1 - survives reaches first. The second raises it while
    // the next float still qualifies. survives ends as the largest float that lets the seed live,
    // and lost is the float just above it.
    float survives = static_cast<float>(1.0L - first);
    while (!(static_cast<long double>(1.0 - static_cast<double>(survives)) >= first))
        survives = std::nextafter(survives, 0.0f);
    while (static_cast<long double>(1.0 - static_cast<double>(std::nextafter(survives, 1.0f))) >= first)
        survives = std::nextafter(survives, 1.0f);
    const float lost = std::nextafter(survives, 1.0f);
    // Confirms that seed_survives draws the same line between the two floats.
    ASSERT_TRUE(seed_survives(first, survives));
    ASSERT_FALSE(seed_survives(first, lost));

    // Class 1 is placed at cell (1, 1) in one run and class 2 in the other.
    for (const int habitat : {1, 2}) {
        SCOPED_TRACE(habitat);
        scratch_directory dir;
        // Only Dorm5_Yr holds a seed, a single one at (1, 1). Every other cohort map is empty, and
        // all maps are 20 by 20.
        for (const cohort_step &step : cohort_schedule)
            write_sparse_seed_map_file(dir / seed_map_name(step.input_prefix, "1"),
                                       std::string(step.input_prefix) == "Dorm5_Yr"
                                           ? std::vector<seeded_cell>{{1, 1, 1}}
                                           : std::vector<seeded_cell>{},
                                       20, 20);
        write_habitat_map(dir / "classes.png", 20, 20, [&](int x, int y) { return x == 1 && y == 1 ? habitat : 0; });
        // The habitat function is null because the map is already written. Only dorm5, index 0, of
        // classes 1 and 2 differs from the built-in values.
        const class_layout layout = {"Two", 3, nullptr, [&](int c, int k) {
                                         cohort_probabilities v = built_in_value(c, k);
                                         if (k == 0 && c > 0)
                                             v.pred = c == 1 ? survives : lost;
                                         return v;
                                     }};
        const std::vector<cohort_run> runs = habitat_runs(layout, dir / "classes.png");
        const year_result plain = plain_year(dir.path(), runs);
        const year_result fast = fast_year(dir.path(), runs, 1);
        for (const year_result *year : {&plain, &fast}) {
            // The year has six cohorts, and by_class[0] is dorm5, the cohort holding the seed.
            ASSERT_EQ(year->by_class.size(), 6u);
            EXPECT_EQ(year->by_class[0][static_cast<std::size_t>(habitat)].seeds_read, 1);
            // The same deviate keeps the seed in class 1 and loses it to predation in class 2, on
            // both paths.
            EXPECT_EQ(year->by_class[0][static_cast<std::size_t>(habitat)].lost_to_predation, habitat == 1 ? 0 : 1);
        }
    }
}

// --- The program ---

namespace {

void copy_inputs(const std::string &from, const std::string &to)
{
    // Copies every golden input file into the run directory, with no subdirectories.
    for (const auto &entry : std::filesystem::directory_iterator(from))
        std::filesystem::copy_file(entry.path(), to + "/" + entry.path().filename().string());
}

std::map<std::string, std::string> outputs_of(const std::string &directory)
{
    // Drops the Yr1 inputs, the .tsv files and the class map, so only the run's outputs are
    // compared.
    std::map<std::string, std::string> files = snapshot(directory);
    std::erase_if(files, [](const auto &entry) {
        return entry.first.find("_Yr1.png") != std::string::npos || entry.first.ends_with(".tsv") ||
               entry.first.starts_with("classes");
    });
    return files;
}

}  // namespace

// One class with the built-in values is the year without classes: maps,
// list and progress byte for byte, for a map of class 0 (every cell outside
// it) and one of class 5 over the whole field.
TEST(HabitatProgram, OneClassWithTheBuiltInValuesIsTheBareYear)
{
    // The reference run has neither --schedule nor --habitat.
    scratch_directory bare;
    write_year_maps(bare.path(), year_densities[1]);
    const program_result bare_run = run_program(WINTER_EXE, {"1", "2"}, bare.path());
    ASSERT_EQ(bare_run.exit_status, 0) << bare_run.err;
    for (const int habitat : {0, 5}) {
        SCOPED_TRACE(habitat);
        scratch_directory dir;
        write_year_maps(dir.path(), year_densities[1]);
        // habitat + 1 classes makes sure the map's class has rows. For class 5, that means classes
        // 0 to 5, all with built-in values.
        write_file(dir / "h.tsv", habitat_schedule_text(habitat + 1, built_in_value));
        // For class 0, a 1-by-1 map suffices, since every cell beyond it is class 0 as well.
        if (habitat == 0)
            write_habitat_map(dir / "classes.png", 1, 1, [](int, int) { return 0; });
        else
            write_habitat_map(dir / "classes.png", field_cells, field_cells, [&](int, int) { return habitat; });
        const program_result run =
            run_program(WINTER_EXE, {"--schedule", "h.tsv", "--habitat", "classes.png", "1", "2"}, dir.path());
        ASSERT_EQ(run.exit_status, 0) << run.err;
        // Progress output must match byte for byte, with nothing on standard error.
        EXPECT_EQ(run.out, bare_run.out);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(outputs_of(dir.path()) == outputs_of(bare.path())) << "the outputs differ";
    }
}

TEST(HabitatProgram, OneClassGivesTheGoldenYear)
{
    // A recorded run whose expected stdout and output files are compared with this run's.
    const std::string golden = GOLDEN_CASES_DIR "/winter_floor_odd_labels";
    scratch_directory dir;
    copy_inputs(golden + "/input", dir.path());
    write_file(dir / "h.tsv", habitat_schedule_text(1, built_in_value));
    // A 3-by-3 class-0 map, so every cell is class 0.
    write_habitat_map(dir / "classes.png", 3, 3, [](int, int) { return 0; });
    const program_result run = run_program(
        WINTER_EXE, {"--schedule", "h.tsv", "--habitat", "classes.png", "yr 3ä", "a-label-of-exactly-forty-characters-40"},
        dir.path());
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, read_file(golden + "/stdout"));
    for (const auto &entry : std::filesystem::directory_iterator(golden + "/output"))
        EXPECT_TRUE(read_file(dir / entry.path().filename().string()) == read_file(entry.path().string()))
            << entry.path().filename();
}

// More distinct values than a rank tells apart: the year runs the plain
// cohort runs and writes what they write.
TEST(HabitatProgram, ManyDistinctValuesRunThePlainYear)
{
    // Every class and cohort gets its own value. For example, class 0, cohort 0 gets 1/1600 and
    // 1/1700, and the largest index, 1536, stays below 1.
    const class_layout all_different = {"AllDifferent256", 256, [](int x, int y) { return noise(x, y, 256); },
                                        [](int c, int k) {
                                            return cohort_probabilities{static_cast<float>(c * 6 + k + 1) / 1600.0f,
                                                                        static_cast<float>(c * 6 + k + 1) / 1700.0f};
                                        }};
    scratch_directory dir, reference;
    write_year_maps(dir.path(), year_densities[1]);
    write_year_maps(reference.path(), year_densities[1]);
    write_file(dir / "h.tsv", habitat_schedule_text(256, all_different.value));
    write_habitat_map(dir / "classes.png", 600, 500, all_different.habitat);
    const std::vector<cohort_run> runs = habitat_runs(all_different, dir / "classes.png");
    // The fast path refuses these runs, so the program must take the plain one.
    EXPECT_FALSE(fast_year_takes(runs));
    const program_result run =
        run_program(WINTER_EXE, {"--schedule", "h.tsv", "--habitat", "classes.png", "1", "2"}, dir.path());
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const year_result plain = plain_year(reference.path(), runs);
    // The program's stdout must contain the reference year's progress text.
    EXPECT_EQ(run.out.find(plain.out) != std::string::npos, true);
    for (std::size_t i = 0; i < plain.maps.size(); ++i)
        EXPECT_TRUE(file_bytes(dir / seed_map_name(cohort_schedule[5 - i].output_prefix, "2")) == plain.maps[i])
            << i;
}

TEST(HabitatProgram, StatsAccountForEveryClass)
{
    scratch_directory dir;
    write_year_maps(dir.path(), year_densities[1]);
    write_file(dir / "h.tsv", habitat_schedule_text(3, own_value));
    // The checkerboard layout gives classes 0 to 2 on a 600 by 500 map.
    write_habitat_map(dir / "classes.png", 600, 500, layouts[1].habitat);
    ASSERT_EQ(run_program(WINTER_EXE,
                          {"--schedule", "h.tsv", "--habitat", "classes.png", "--stats", "s.csv", "1", "2"}, dir.path())
                  .exit_status,
              0);
    const std::vector<std::string> lines = lines_of(read_file(dir / "s.csv"));
    // The header, six cohort rows, an "all" row, and three class rows for each of the six cohorts.
    ASSERT_EQ(lines.size(), 1u + 7u + 6u * 3u);
    EXPECT_EQ(lines[0], "input_label,output_label,seed,schedule,cohort,d_prob,pred,seeds_read,lost_to_predation,"
                        "germinated,dormant,carried_over,seedlings_kept,habitat,floor_seedling");
    // The cohort rows leave d_prob and pred empty because the classes differ in them.
    EXPECT_TRUE(lines[1].starts_with("1,2,911,h.tsv,dorm5,,,")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(",,0")) << lines[1];  // all classes; seeds germinated
    EXPECT_TRUE(lines[7].starts_with("1,2,911,h.tsv,all,,,")) << lines[7];
    // dorm5 of class 1: its values with nine digits, then its account.
    char values[64];
    const cohort_probabilities v = own_value(1, 0);
    std::snprintf(values, sizeof values, ",dorm5,%.9g,%.9g,", static_cast<double>(v.d_prob),
                  static_cast<double>(v.pred));
    EXPECT_NE(lines[9].find(values), std::string::npos) << lines[9];
    EXPECT_TRUE(lines[9].ends_with(",1,0")) << lines[9];  // class 1
    // The classes' seeds_read add up to their cohort's.
    for (int k = 0; k < 6; ++k) {
        // Returns the field at zero-based column n as a number. Column 7 is seeds_read.
        const auto field = [](const std::string &line, int n) {
            std::size_t start = 0;
            for (int i = 0; i < n; ++i)
                start = line.find(',', start) + 1;
            return std::stoll(line.substr(start, line.find(',', start) - start));
        };
        long long sum = 0;
        for (int c = 0; c < 3; ++c)
            sum += field(lines[static_cast<std::size_t>(8 + k * 3 + c)], 7);
        EXPECT_EQ(sum, field(lines[static_cast<std::size_t>(1 + k)], 7)) << k;
    }
}

namespace {

struct program_refusal {
    const char *name;
    std::vector<std::string> arguments;
    std::string schedule;  // written to h.tsv when not empty
    std::string error;     // standard error, exactly
    std::string out;       // standard output, exactly
};

void PrintTo(const program_refusal &c, std::ostream *out)
{
    *out << c.name;
}

class HabitatRefusal : public testing::TestWithParam<program_refusal> {};

const std::string three_classes = habitat_schedule_text(3, own_value);
const std::string two_classes = habitat_schedule_text(2, own_value);
// Six rows with no habitat column.
const std::string plain_schedule = "d_prob\tpred\n0.48\t0.8\n0.9\t0.7\n0.95\t0.6\n0.89\t0.5\n0.88\t0.45\n0.75\t0.4\n";

}  // namespace

// Refused before any seed map is read (Dorm5_Yr1.png is not even there) and
// with nothing written.
TEST_P(HabitatRefusal, IsRefusedBeforeAnySeedMapWithNothingWritten)
{
    const program_refusal &c = GetParam();
    scratch_directory dir;
    write_year_maps(dir.path(), year_densities[0]);
    // With this map gone, any seed-map read would fail differently, so the expected message proves
    // the refusal comes first.
    std::filesystem::remove(dir / "Dorm5_Yr1.png");
    // The map holds classes 0 to 2 on 100 by 100 pixels.
    write_habitat_map(dir / "classes.png", 100, 100, layouts[1].habitat);
    if (!c.schedule.empty())
        write_file(dir / "h.tsv", c.schedule);
    // The directory before the run. Equality afterwards means nothing was written, changed or
    // removed.
    const auto before = snapshot(dir.path());
    const program_result run = run_program(WINTER_EXE, c.arguments, dir.path());
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.error);
    EXPECT_TRUE(snapshot(dir.path()) == before) << "files changed";
}

// Each case fixes the exit status at 1, and gives stderr and stdout exactly. Only the missing map
// also prints to stdout, and only the empty value prints the usage line.
INSTANTIATE_TEST_SUITE_P(
    Cases, HabitatRefusal,
    testing::Values(
        program_refusal{"ClassAbsentFromSchedule",
                        {"--schedule", "h.tsv", "--habitat", "classes.png", "1", "2"},
                        two_classes,
                        "winter: h.tsv: habitat class 2 of classes.png has no rows\n", ""},
        program_refusal{"HabitatWithoutSchedule",
                        {"--habitat", "classes.png", "1", "2"},
                        "",
                        "winter: --habitat needs a schedule with a habitat column (--schedule)\n", ""},
        program_refusal{"HabitatWithoutColumn",
                        {"--schedule", "h.tsv", "--habitat", "classes.png", "1", "2"},
                        plain_schedule,
                        "winter: h.tsv:1: --habitat needs a habitat column in the schedule\n", ""},
        program_refusal{"ColumnWithoutHabitat",
                        {"--schedule", "h.tsv", "1", "2"},
                        three_classes,
                        "winter: h.tsv:1: a habitat column needs a habitat map (--habitat)\n", ""},
        program_refusal{"MalformedHabitatSchedule",
                        {"--schedule", "h.tsv", "--habitat", "classes.png", "1", "2"},
                        three_classes + "2\tfresh\t0.5\t0.5\n",
                        "winter: h.tsv:20: habitat 2, cohort 'fresh' appears twice\n", ""},
        program_refusal{"HabitatMapMissing",
                        {"--schedule", "h.tsv", "--habitat", "none.png", "1", "2"},
                        three_classes,
                        "winter: none.png: No such file or directory\n",
                        "Can't open output file none.png\n"},
        program_refusal{"HabitatMapNotASeedMap",
                        {"--schedule", "h.tsv", "--habitat", "h.tsv", "1", "2"},
                        three_classes,
                        "winter: h.tsv: is not a PNG image\n", ""},
        program_refusal{"HabitatMapIsAnOutput",
                        {"--schedule", "h.tsv", "--habitat", "classes.png", "--stats", "classes.png", "1", "2"},
                        three_classes,
                        "winter: classes.png: is the input classes.png: an output may not replace what the run reads\n", ""},
        program_refusal{"EmptyHabitat",
                        {"--habitat", "", "1", "2"},
                        "",
                        "winter: --habitat needs a non-empty value\nusage: winter input-label output-label\n", ""}),
    [](const testing::TestParamInfo<program_refusal> &instance) { return std::string(instance.param.name); });
