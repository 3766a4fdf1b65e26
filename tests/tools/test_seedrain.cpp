// The built seedrain program: the map it writes is the module's rain, the
// same command line writes the same bytes, and bad options, lists and
// outputs are refused without leaving anything behind.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_maps.h"
#include "program_run.h"
#include "refusal_cases.h"
#include "random.h"
#include "seed_rain.h"

using namespace seedbank;
using namespace seedbank::tools;

namespace {

// Runs the built seedrain program in a scratch directory and checks it against the library it is
// built on. The map the program writes must equal, byte for byte, the rain that rain_seeds draws
// in-process with the same parameters after restart_random_module. Its standard output must report
// that rain's tally. Runs that differ only in options that cannot change the outcome are compared
// as files, and a different seed must give different bytes. Two parameterised suites hand refusal
// cases to expect_refused. small_list holds five seedlings, two of them on cell (2500, 2500), so
// no cell holds more than two.
const std::string small_list = "  7     9\n100   100\n2500   2500\n2500   2500\n4990   4990\n";

// Concatenates `times` copies of `line`; a `times` of zero or less gives an empty string.
std::string repeated_line(const std::string &line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line;
    return text;
}

// Spells options both as "--fecundity=40" and as a separate word, then redraws the same rain
// in-process and compares map and account.
TEST(Seedrain, WritesTheRainOfItsListAsASeedMap)
{
    scratch_directory dir;
    write_file(dir / "list.dat", small_list);
    // These are the five values the in-process call below passes, in the same order: establishment
    // 0.8, fecundity 40, exponential kernel, scale 6 and seed 99.
    const program_result run = run_program(SEEDRAIN_EXE,
                                           {"--establish", "0.8", "--fecundity=40", "--kernel", "exponential",
                                            "--scale", "6", "--seed", "99", "list.dat", "fresh.png"},
                                           dir.path());
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // The field is 5000 by 5000 one-byte cells, row-major. rows holds a pointer to the start of
    // each 5000-byte row, which is the form rain_seeds writes through.
    std::vector<unsigned char> cells(5000u * 5000u, 0);
    std::vector<unsigned char *> rows;
    for (std::size_t y = 0; y < 5000; ++y)
        rows.push_back(cells.data() + y * 5000);
    // Restarting the random module before drawing is what lets the in-process rain match the
    // program's, which runs in a fresh process; without it the stream would continue from earlier
    // tests.
    restart_random_module();
    const auto tally = rain_seeds(dir / "list.dat", {0.8, 40.0, dispersal_kernel::exponential, 6.0, 99}, rows.data());
    ASSERT_TRUE(tally) << tally.error().reason;
    // No capacity option is given, so no refused-at-capacity line is expected. The dropped count
    // must be 0 because five seedlings at fecundity 40 never push a cell past 255.
    EXPECT_EQ(run.out, "Seedlings read: 5\nPlants established: " + std::to_string(tally.value().plants) +
                           "\nSeeds set: " + std::to_string(tally.value().seeds_set) +
                           "\nSeeds lost off the field: " + std::to_string(tally.value().seeds_off_field) +
                           "\nSeeds in the map: " + std::to_string(tally.value().seeds_kept) +
                           " (0 more were dropped at 255 per cell)\n");

    const decoded_image map = decode_png_file(dir / "fresh.png");
    // The map must be paletted with a full 256-entry palette, one index byte per cell, so that its
    // index array compares directly with cells.
    ASSERT_FALSE(map.true_colour);
    ASSERT_EQ(map.width, 5000);
    ASSERT_EQ(map.height, 5000);
    ASSERT_EQ(map.red.size(), 256u);
    EXPECT_TRUE(map.index == cells) << "the map is not the rain drawn in-process";
    // Keeps the byte comparison from passing trivially on two all-zero maps.
    EXPECT_GT(tally.value().seeds_kept, 0);
}

// Seed 5 run twice must give identical files, and seed 6 must give different ones.
TEST(Seedrain, TheSameCommandLineWritesTheSameBytesAndAnotherSeedOthers)
{
    scratch_directory dir;
    write_file(dir / "list.dat", small_list);
    const std::vector<std::string> options = {"--fecundity", "30", "--kernel", "gaussian", "--scale", "4"};
    // Uses EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a lambda
    // that returns a value.
    auto run_with_seed = [&](const std::string &seed, const std::string &out) {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"--seed", seed, "list.dat", out});
        const program_result run = run_program(SEEDRAIN_EXE, arguments, dir.path());
        EXPECT_EQ(run.exit_status, 0) << run.err;
        return read_file(dir / out);
    };
    const std::string first = run_with_seed("5", "a.png");
    EXPECT_EQ(run_with_seed("5", "b.png"), first);
    EXPECT_NE(run_with_seed("6", "c.png"), first);
}

// With no seedlings, the program still succeeds and writes the full 5000 by 5000 field, every cell
// 0.
TEST(Seedrain, AnEmptyListWritesAnEmptyMap)
{
    scratch_directory dir;
    write_file(dir / "list.dat", "");
    const program_result run = run_program(SEEDRAIN_EXE, {"list.dat", "fresh.png"}, dir.path());
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const decoded_image map = decode_png_file(dir / "fresh.png");
    EXPECT_EQ(map.index, std::vector<unsigned char>(5000u * 5000u, 0));
}

// Help exits with status 0 and writes nothing to standard error. An empty snapshot of the
// directory shows that no file was created.
TEST(Seedrain, HelpGoesToStandardOutputAndSaysWhatItIs)
{
    scratch_directory dir;
    const program_result run = run_program(SEEDRAIN_EXE, {"--help"}, dir.path());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("not part of the seed-bank model"), std::string::npos);
    EXPECT_TRUE(snapshot(dir.path()).empty());
}

// The rain of `list` drawn in-process, as a map's pixels and its tally.
struct rain_in_process {
    // Starts as a zeroed 25,000,000-byte field, the same shape the program writes.
    std::vector<unsigned char> cells = std::vector<unsigned char>(5000u * 5000u, 0);
    seed_rain_tally tally;
};

// Draws with the four-argument rain_seeds so that capacity and habitat rules can be passed. When
// the draw fails, the failure is recorded, the tally stays default-constructed, and the zeroed
// cells are still returned, so the caller's comparison fails rather than aborting.
rain_in_process rain_of(const std::string &list, const seed_rain_parameters &parameters,
                        const establishment_rules &rules)
{
    rain_in_process rain;
    std::vector<unsigned char *> rows;
    for (std::size_t y = 0; y < 5000; ++y)
        rows.push_back(rain.cells.data() + y * 5000);
    // Restarts the stream for the same reason as in the first test.
    restart_random_module();
    const auto tally = rain_seeds(list, parameters, rows.data(), rules);
    EXPECT_TRUE(tally) << tally.error().reason;
    if (tally)
        rain.tally = tally.value();
    return rain;
}

// A capacity that no cell of the list reaches, from the option or a map,
// changes no byte of the map: a full cell is the only thing that moves the
// stream.
TEST(Seedrain, ACapacityNoCellReachesWritesTheSameBytes)
{
    scratch_directory dir;
    write_file(dir / "list.dat", small_list);  // at most two seedlings a cell
    // A capacity of 2 in every cell, equal to the most seedlings any cell of small_list holds.
    write_seed_map_file(dir / "roomy.png", 5000, 5000, [](int, int) { return 2; });
    const std::vector<std::string> options = {"--establish", "0.9",   "--fecundity", "30", "--kernel",
                                              "gaussian",    "--scale", "4",         "--seed", "8"};
    auto run_with = [&](const std::vector<std::string> &extra, const std::string &out) {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.insert(arguments.end(), {"list.dat", out});
        const program_result run = run_program(SEEDRAIN_EXE, arguments, dir.path());
        EXPECT_EQ(run.exit_status, 0) << run.err;
        return read_file(dir / out);
    };
    // Capacities 2, 255 and the roomy map admit every seedling, so all of them must reproduce
    // plain. Capacity 1 refuses the second seedling at (2500, 2500), which must change the bytes.
    const std::string plain = run_with({}, "plain.png");
    EXPECT_EQ(run_with({"--capacity", "2"}, "two.png"), plain);
    EXPECT_EQ(run_with({"--capacity=255"}, "most.png"), plain);
    EXPECT_EQ(run_with({"--capacity-map", "roomy.png"}, "mapped.png"), plain);
    EXPECT_NE(run_with({"--capacity", "1"}, "one.png"), plain);
}

// The capacities of a map file and the account: the map written is the
// rain drawn in-process under the same capacities.
TEST(Seedrain, HoldsTheCapacitiesOfAMapAndCountsTheSeedlingsRefused)
{
    scratch_directory dir;
    // Seven seedlings: (7, 9) twice, (2500, 2500) three times, and (100, 100) and (4990, 4990)
    // once each.
    write_file(dir / "list.dat", small_list + "2500   2500\n  7     9\n");
    // A sparse map sets only these cells; every other cell, including (4990, 4990), is written as
    // 0.
    const std::vector<seeded_cell> capacities = {{7, 9, 1}, {100, 100, 1}, {2500, 2500, 2}};
    write_sparse_seed_map_file(dir / "capacity.png", capacities);
    const program_result run = run_program(
        SEEDRAIN_EXE, {"--capacity-map", "capacity.png", "--fecundity", "12", "--seed", "3", "list.dat", "fresh.png"},
        dir.path());
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // Rebuilds the same capacities in memory, row-major, as the rules of the in-process draw.
    cell_values map{5000, 5000, std::vector<unsigned char>(5000u * 5000u, 0)};
    for (const seeded_cell &c : capacities)
        map.values[static_cast<std::size_t>(c.y) * 5000 + static_cast<std::size_t>(c.x)] =
            static_cast<unsigned char>(c.count);
    // The command line gives no establishment, kernel or scale, so the byte comparison holds only
    // if the program falls back to 1.0, gaussian and 10. The capacity map takes the middle slot of
    // the three rules.
    const rain_in_process rain =
        rain_of(dir / "list.dat", {1.0, 12.0, dispersal_kernel::gaussian, 10.0, 3}, {std::nullopt, map, std::nullopt});
    // (4990, 4990) has capacity 0; (2500, 2500) takes two of three, (7, 9) one of two.
    EXPECT_EQ(rain.tally.plants, 4);
    // Once a capacity is in force, the account gains a refused line between seedlings read and
    // plants established. Here it is 7 read, 3 refused and 4 established.
    EXPECT_EQ(run.out, "Seedlings read: 7\nSeedlings refused at capacity: 3\nPlants established: 4\nSeeds set: " +
                           std::to_string(rain.tally.seeds_set) +
                           "\nSeeds lost off the field: " + std::to_string(rain.tally.seeds_off_field) +
                           "\nSeeds in the map: " + std::to_string(rain.tally.seeds_kept) +
                           " (0 more were dropped at 255 per cell)\n");
    EXPECT_TRUE(decode_png_file(dir / "fresh.png").index == rain.cells);
}

// A habitat map and its table from files: one probability for every class
// is --establish, byte for byte; other probabilities are the rain drawn
// in-process with them.
TEST(Seedrain, EstablishesByTheClassesOfAHabitatMap)
{
    scratch_directory dir;
    // Ninety seedlings, thirty on each of (3, 3), (40, 12) and (12, 40), which are of classes 3, 1
    // and 2.
    write_file(dir / "list.dat", repeated_line("  3     3\n 40    12\n 12    40\n", 30));
    // Class 1 above the diagonal, 2 below, 3 on it; (0, y) and (x, 0) hold 9,
    // which belongs to no cell.
    const auto habitat_class = [](int x, int y) { return x == 0 || y == 0 ? 9 : x > y ? 1 : x < y ? 2 : 3; };
    // The habitat covers only 60 by 60 cells. Both tables list class 0, which the habitat refusal
    // case shows is what cells beyond the map take.
    write_seed_map_file(dir / "habitat.png", 60, 60, habitat_class);
    // same.tsv is tab-separated, with a comment and a header; own.tsv is space-separated, so both
    // table layouts are read.
    write_file(dir / "same.tsv", "# every class alike\nhabitat\testablish\n0\t0.35\n1\t0.35\n2\t0.35\n3\t0.35\n");
    write_file(dir / "own.tsv", "habitat establish\n0 0\n1 0.9\n2 0.1\n3 0.5\n");
    const std::vector<std::string> options = {"--fecundity", "8", "--scale", "2", "--seed", "41"};
    auto run_with = [&](const std::vector<std::string> &extra, const std::string &out) {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.insert(arguments.end(), {"list.dat", out});
        const program_result run = run_program(SEEDRAIN_EXE, arguments, dir.path());
        EXPECT_EQ(run.exit_status, 0) << run.err;
        // Neither option set includes a capacity, so no line of the account may mention one.
        EXPECT_EQ(run.out.find("capacity"), std::string::npos) << "an account line without a capacity";
        return read_file(dir / out);
    };
    // A table giving every class 0.35 must give exactly the bytes of --establish 0.35. Consulting
    // the habitat must therefore draw the same random numbers as the plain path.
    EXPECT_EQ(run_with({"--habitat", "habitat.png", "--establish-by-class", "same.tsv"}, "same.png"),
              run_with({"--establish", "0.35"}, "plain.png"));

    // The file is read back below and compared with the in-process rain.
    run_with({"--habitat", "habitat.png", "--establish-by-class=own.tsv"}, "own.png");
    // 3600 is 60 × 60; the classes are rebuilt row-major from the same function that drew
    // habitat.png.
    cell_values classes{60, 60, std::vector<unsigned char>(3600)};
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            classes.values[static_cast<std::size_t>(y * 60 + x)] = static_cast<unsigned char>(habitat_class(x, y));
    // Probabilities are indexed by class number, as in own.tsv.
    establishment_table table{"own.tsv", {}};
    table.probability[0] = 0.0;
    table.probability[1] = 0.9;
    table.probability[2] = 0.1;
    table.probability[3] = 0.5;
    // Establishment 1.0 and the gaussian kernel are passed here though the command line gives
    // neither; the comparison holds only if the program uses these values.
    const rain_in_process rain = rain_of(dir / "list.dat", {1.0, 8.0, dispersal_kernel::gaussian, 2.0, 41},
                                         {std::nullopt, std::nullopt, habitat_rule{"habitat.png", classes, table}});
    EXPECT_TRUE(decode_png_file(dir / "own.png").index == rain.cells);
}

// The usage line that expect_refused is given for comparison in both suites.
const std::string seedrain_usage = "usage: seedrain [options] SEEDLING-LIST SEED-MAP\n";

class SeedrainRefuses : public testing::TestWithParam<refusal_case> {};

TEST_P(SeedrainRefuses, LeavingNothingBehind)
{
    scratch_directory dir;
    // bad.dat fails on its third line, where "abc" stands for y; list.dat lets the option cases
    // fail on the options alone.
    write_file(dir / "list.dat", small_list);
    write_file(dir / "bad.dat", "  7     9\n100   100\n100   abc\n");
    expect_refused(SEEDRAIN_EXE, GetParam(), seedrain_usage, dir.path());
}

// The name lambda makes each case's name the suffix of its test name, so a failure names the case.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeedrainRefuses,
    testing::Values(
        refusal_case{"no_operands", {}, "usage: seedrain [options] SEEDLING-LIST SEED-MAP", false},
        refusal_case{"three_operands",
                     {"list.dat", "a.png", "b.png"},
                     "seedrain: needs a seedling list and a seed-map name, 3 given",
                     true},
        refusal_case{"establish_above_one",
                     {"--establish", "1.5", "list.dat", "m.png"},
                     "seedrain: --establish needs a number from 0 to 1, not '1.5'",
                     true},
        refusal_case{"fecundity_nan",
                     {"--fecundity=nan", "list.dat", "m.png"},
                     "seedrain: --fecundity needs a number from 0 to 1000, not 'nan'",
                     true},
        refusal_case{"negative_scale",
                     {"--scale", "-1", "list.dat", "m.png"},
                     "seedrain: --scale needs a number from 0 to 5000, not '-1'",
                     true},
        refusal_case{"unknown_kernel",
                     {"--kernel", "cauchy", "list.dat", "m.png"},
                     "seedrain: --kernel is none, gaussian or exponential, not 'cauchy'",
                     true},
        refusal_case{"seed_zero",
                     {"--seed", "0", "list.dat", "m.png"},
                     "seedrain: --seed needs a whole number from 1 to 2147483646, not '0'",
                     true},
        refusal_case{"seed_fraction",
                     {"--seed", "2.5", "list.dat", "m.png"},
                     "seedrain: --seed needs a whole number from 1 to 2147483646, not '2.5'",
                     true},
        refusal_case{
            "option_without_value", {"list.dat", "m.png", "--seed"}, "seedrain: option '--seed' needs a value", true},
        refusal_case{
            "unknown_option", {"--density", "3", "list.dat", "m.png"}, "seedrain: unknown option '--density'", true},
        refusal_case{"malformed_line",
                     {"bad.dat", "m.png"},
                     "seedrain: bad.dat:3: not a seedling line of two whole numbers, x and y: '100   abc'",
                     false},
        refusal_case{"missing_list", {"none.dat", "m.png"}, "seedrain: none.dat: No such file or directory", false},
        refusal_case{"list_is_a_directory", {".", "m.png"}, "seedrain: .: Is a directory", false},
        refusal_case{"like_missing",
                     {"--like", "none.png", "list.dat", "m.png"},
                     "seedrain: none.png: No such file or directory",
                     false},
        refusal_case{"like_empty", {"--like=", "list.dat", "m.png"}, "seedrain: --like needs a non-empty value", true},
        refusal_case{"map_in_a_missing_directory",
                     {"list.dat", "no/dir/m.png"},
                     "seedrain: no/dir/m.png: No such file or directory",
                     false,
                     "Can't open output file no/dir/m.png\n"}),
    [](const testing::TestParamInfo<refusal_case> &instance) { return std::string(instance.param.name); });

// The options of capacity and habitat, their maps and table: refused before
// anything is written.
class SeedrainRefusesEstablishmentRules : public testing::TestWithParam<refusal_case> {};

// habitat.png is 20 by 20, class 1 in the left half and class 2 in the right.
TEST_P(SeedrainRefusesEstablishmentRules, LeavingNothingBehind)
{
    scratch_directory dir;
    write_file(dir / "list.dat", small_list);
    write_seed_map_file(dir / "habitat.png", 20, 20, [](int x, int) { return x < 10 ? 1 : 2; });
    // both.tsv lists classes 0 to 2, one.tsv lacks class 2, no_zero.tsv lacks class 0, and bad.tsv
    // gives class 2 a probability of 2 on its third line.
    write_file(dir / "both.tsv", "habitat establish\n0 0\n1 0.5\n2 0.5\n");
    write_file(dir / "one.tsv", "habitat establish\n0 0\n1 0.5\n");
    write_file(dir / "no_zero.tsv", "habitat establish\n1 0.5\n2 0.5\n");
    write_file(dir / "bad.tsv", "habitat establish\n1 0.5\n2 2\n");
    expect_refused(SEEDRAIN_EXE, GetParam(), seedrain_usage, dir.path());
}

// A complete, valid habitat rule, reused where only the output name should cause the refusal.
const std::vector<std::string> by_class = {"--habitat", "habitat.png", "--establish-by-class", "both.tsv"};

// Takes the words by value, then appends the list and map operands, "list.dat" and "m.png" unless
// given.
std::vector<std::string> with_list(std::vector<std::string> words, const std::string &list = "list.dat",
                                   const std::string &map = "m.png")
{
    words.insert(words.end(), {list, map});
    return words;
}

// Cases cover options that exclude or need each other, capacity spellings outside whole numbers
// from 0 to 255, and maps and tables that are missing, malformed or incomplete. They also cover an
// output that would overwrite one of the run's inputs.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeedrainRefusesEstablishmentRules,
    testing::Values(
        refusal_case{"capacity_and_capacity_map",
                     with_list({"--capacity", "3", "--capacity-map", "habitat.png"}),
                     "seedrain: --capacity and --capacity-map exclude each other",
                     true},
        refusal_case{"capacity_fraction",
                     with_list({"--capacity", "2.5"}),
                     "seedrain: --capacity needs a whole number from 0 to 255, not '2.5'",
                     true},
        refusal_case{"capacity_above_255",
                     with_list({"--capacity=256"}),
                     "seedrain: --capacity needs a whole number from 0 to 255, not '256'",
                     true},
        refusal_case{"capacity_signed",
                     with_list({"--capacity", "+3"}),
                     "seedrain: --capacity needs a whole number from 0 to 255, not '+3'",
                     true},
        refusal_case{"capacity_map_empty",
                     with_list({"--capacity-map="}),
                     "seedrain: --capacity-map needs a non-empty value",
                     true},
        refusal_case{"establish_and_by_class",
                     with_list({"--establish", "0.5", "--habitat", "habitat.png", "--establish-by-class", "both.tsv"}),
                     "seedrain: --establish and --establish-by-class exclude each other",
                     true},
        refusal_case{"by_class_without_habitat",
                     with_list({"--establish-by-class", "both.tsv"}),
                     "seedrain: --establish-by-class needs --habitat, the map of the classes",
                     true},
        refusal_case{"habitat_without_by_class",
                     with_list({"--habitat", "habitat.png"}),
                     "seedrain: --habitat needs --establish-by-class, the probabilities of its classes",
                     true},
        refusal_case{"capacity_map_missing",
                     with_list({"--capacity-map", "none.png"}),
                     "seedrain: none.png: No such file or directory",
                     false,
                     "Can't open output file none.png\n"},
        refusal_case{"capacity_map_no_seed_map",
                     with_list({"--capacity-map", "both.tsv"}),
                     "seedrain: both.tsv: is not a PNG image",
                     false},
        refusal_case{"habitat_class_unlisted",
                     with_list({"--habitat", "habitat.png", "--establish-by-class", "one.tsv"}),
                     "seedrain: habitat.png: holds class 2, which one.tsv does not list",
                     false},
        refusal_case{"table_malformed",
                     with_list({"--habitat", "habitat.png", "--establish-by-class", "bad.tsv"}),
                     "seedrain: bad.tsv:3: class 2 needs a probability from 0 to 1, not '2'",
                     false},
        refusal_case{"table_missing",
                     with_list({"--habitat", "habitat.png", "--establish-by-class", "none.tsv"}),
                     "seedrain: none.tsv: No such file or directory",
                     false},
        refusal_case{"habitat_smaller_than_the_field",
                     with_list({"--habitat", "habitat.png", "--establish-by-class", "no_zero.tsv"}),
                     "seedrain: habitat.png: does not reach cell (4999, 4999): the cells beyond it are of class 0, "
                     "which no_zero.tsv does not list",
                     false},
        refusal_case{"map_is_the_capacity_map",
                     with_list({"--capacity-map", "habitat.png"}, "list.dat", "habitat.png"),
                     "seedrain: habitat.png: is the input habitat.png: an output may not replace what the run reads",
                     false},
        refusal_case{"map_is_the_table",
                     with_list(by_class, "list.dat", "both.tsv"),
                     "seedrain: both.tsv: is the input both.tsv: an output may not replace what the run reads",
                     false}),
    [](const testing::TestParamInfo<refusal_case> &instance) { return std::string(instance.param.name); });

}  // namespace
