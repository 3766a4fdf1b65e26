// Seed rain's laws, checked on large samples drawn from fixed seeds: the
// Poisson seed count, the two dispersal kernels and establishment.  Every
// bound is five standard errors of the statistic for the sample drawn, so a
// correct implementation fails by chance about once in three million runs,
// while a wrong mean, spread or scale shows at once.
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "random.h"
#include "seed_rain.h"

using namespace seedbank;
using namespace seedbank::tools;

namespace {

constexpr double bound_in_standard_errors = 5.0;

struct moments {
    double mean = 0.0;
    double variance = 0.0;
};

// Two passes: the mean first, then squared deviations from it, divided by n - 1 for the unbiased
// sample variance. Callers always pass two or more values.
moments moments_of(const std::vector<double> &values)
{
    moments m;
    for (double v : values)
        m.mean += v;
    m.mean /= static_cast<double>(values.size());
    for (double v : values)
        m.variance += (v - m.mean) * (v - m.mean);
    m.variance /= static_cast<double>(values.size() - 1);
    return m;
}

// --- The home-made logarithm and exponential. ---

TEST(PortableMath, LogarithmAgreesWithTheLibraryToAFewUlps)
{
    // Each tolerance is four steps of 2^-52 relative to |log x|, plus 1e-300. At x = 1, where log
    // is 0, this asks for an essentially exact result.
    for (double x : {1e-300, 2.2e-16, 4.656612873077393e-10, 1e-6, 0.1, 0.5, 0.7071, 0.99999988079071044921875, 1.0,
                     1.5, 2.0, 3.0, 1e10, 1e300}) {
        const double expected = std::log(x);
        EXPECT_NEAR(portable_log(x), expected, 4.0 * std::abs(expected) * 0x1p-52 + 1e-300) << x;
    }
    // The module is restarted and the stream given a fixed seed word, so every run checks the same
    // 100000 uniforms.
    restart_random_module();
    uniform_stream stream{-5};
    for (int i = 0; i < 100000; ++i) {
        const double u = stream.next();
        // The 2^-60 absolute floor covers uniforms near 1, where the logarithm nears 0 and a
        // purely relative bound would shrink to nothing.
        ASSERT_NEAR(portable_log(u), std::log(u), 4.0 * std::abs(std::log(u)) * 0x1p-52 + 0x1p-60) << u;
    }
}

TEST(PortableMath, ExponentialAgreesWithTheLibraryToAFewUlps)
{
    // 16001 points from 0 to 16 in steps of 0.001, each within eight steps of 2^-52 relative to
    // exp(-x).
    for (int i = 0; i <= 16000; ++i) {
        const double x = i / 1000.0;
        const double expected = std::exp(-x);
        ASSERT_NEAR(portable_exp_minus(x), expected, 8.0 * expected * 0x1p-52) << x;
    }
}

// --- Poisson seed counts: mean and variance both equal the mean asked for. ---

class PoissonSeedCount : public testing::TestWithParam<double> {};

TEST_P(PoissonSeedCount, HasTheMeanAsMeanAndVariance)
{
    const double mean = GetParam();
    const int draws = 200000;
    restart_random_module();
    uniform_stream stream{-2024};
    std::vector<double> counts;
    counts.reserve(draws);
    for (int i = 0; i < draws; ++i)
        counts.push_back(static_cast<double>(poisson_deviate(stream, mean)));
    const moments m = moments_of(counts);
    // Standard errors: sqrt(mean / n) for the mean; for the sample variance
    // sqrt((mu4 - sigma^4) / n) with mu4 = mean (1 + 3 mean).
    const double mean_error = std::sqrt(mean / draws);
    // For a Poisson variable, mu4 - sigma^4 = mean(1 + 3 mean) - mean^2 = mean + 2 mean^2. At mean
    // 5 this gives sqrt(55 / 200000) ≈ 0.0166, so the variance must lie within about 0.083 of 5.
    const double variance_error = std::sqrt((mean + 2.0 * mean * mean) / draws);
    EXPECT_NEAR(m.mean, mean, bound_in_standard_errors * mean_error);
    EXPECT_NEAR(m.variance, mean, bound_in_standard_errors * variance_error);
}

INSTANTIATE_TEST_SUITE_P(Means, PoissonSeedCount, testing::Values(0.3, 5.0, 16.0, 16.5, 37.25, 200.0),
                         [](const testing::TestParamInfo<double> &instance) {
                             // std::to_string prints six decimals. Mean 0.3 becomes
                             // "mean_0.300000", and the dot is replaced because a parameter name
                             // may hold only letters, digits and underscores.
                             std::string name = "mean_" + std::to_string(instance.param);
                             for (char &c : name)
                                 if (c == '.')
                                     c = '_';
                             return name;
                         });

TEST(PoissonSeedCount, MeanZeroSetsNoSeedAndDrawsNothing)
{
    restart_random_module();
    uniform_stream stream{-3};
    EXPECT_EQ(poisson_deviate(stream, 0.0), 0);
    // An unchanged seed word shows that no uniform was consumed, not merely that the result was 0.
    EXPECT_EQ(stream.seed_word, -3);
}

// --- Dispersal kernels. ---

struct kernel_sample {
    std::vector<double> dx, dy, distance;
};

// Every sample starts from the same restarted module and seed word -77. Each record keeps the two
// offsets and their Euclidean distance.
kernel_sample draw_kernel(dispersal_kernel kernel, double scale, int draws)
{
    restart_random_module();
    uniform_stream stream{-77};
    kernel_sample sample;
    for (int i = 0; i < draws; ++i) {
        const offset o = dispersal_offset(stream, kernel, scale);
        sample.dx.push_back(o.dx);
        sample.dy.push_back(o.dy);
        sample.distance.push_back(std::hypot(o.dx, o.dy));
    }
    return sample;
}

TEST(DispersalKernel, GaussianOffsetsAreNormalWithTheScaleAsDeviation)
{
    const double scale = 12.5;
    const int draws = 200000;
    const kernel_sample sample = draw_kernel(dispersal_kernel::gaussian, scale, draws);
    const double n = draws;
    for (const std::vector<double> *axis : {&sample.dx, &sample.dy}) {
        const moments m = moments_of(*axis);
        EXPECT_NEAR(m.mean, 0.0, bound_in_standard_errors * scale / std::sqrt(n));
        // A normal sample variance has standard error sigma^2 sqrt(2 / n). For scale 12.5 and n =
        // 200000 that is 156.25 * 0.00316 ≈ 0.494, so the bound is about 2.47.
        EXPECT_NEAR(m.variance, scale * scale, bound_in_standard_errors * scale * scale * std::sqrt(2.0 / n));
    }
    // The distance is Rayleigh: mean scale sqrt(pi / 2), deviation
    // scale sqrt((4 - pi) / 2).
    const moments distance = moments_of(sample.distance);
    // For scale 12.5, the expected mean distance is 12.5 * 1.2533 ≈ 15.67.
    EXPECT_NEAR(distance.mean, scale * std::sqrt(std::numbers::pi / 2.0),
                bound_in_standard_errors * scale * std::sqrt((4.0 - std::numbers::pi) / 2.0) / std::sqrt(n));
    // x and y independent: their correlation is 0 within 1 / sqrt(n).
    double covariance = 0.0;
    // The sum of products is taken about zero rather than about the sample means, since both axes
    // are meant to be centred.
    for (int i = 0; i < draws; ++i)
        covariance += sample.dx[static_cast<std::size_t>(i)] * sample.dy[static_cast<std::size_t>(i)];
    // Dividing by scale^2 turns the covariance into a correlation, whose standard error is 1 /
    // sqrt(n) when it is zero.
    EXPECT_NEAR(covariance / n / (scale * scale), 0.0, bound_in_standard_errors / std::sqrt(n));
}

TEST(DispersalKernel, ExponentialDistanceHasTheScaleAsMeanInAUniformDirection)
{
    const double scale = 30.0;
    const int draws = 200000;
    const kernel_sample sample = draw_kernel(dispersal_kernel::exponential, scale, draws);
    const double n = draws;
    const moments distance = moments_of(sample.distance);
    EXPECT_NEAR(distance.mean, scale, bound_in_standard_errors * scale / std::sqrt(n));
    // An exponential distance has fourth central moment 9 sigma^4, so its sample variance has
    // standard error sigma^2 sqrt(8 / n).
    EXPECT_NEAR(distance.variance, scale * scale, bound_in_standard_errors * scale * scale * std::sqrt(8.0 / n));
    // A uniform direction: cos has mean 0 and cos^2 mean 1/2 (deviation
    // 1/sqrt(8)); the same for sin.
    std::vector<double> cosines, squares;
    for (int i = 0; i < draws; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // dx over the distance is the cosine of the direction drawn.
        const double c = sample.dx[k] / sample.distance[k];
        cosines.push_back(c);
        squares.push_back(c * c);
    }
    EXPECT_NEAR(moments_of(cosines).mean, 0.0, bound_in_standard_errors * std::sqrt(0.5 / n));
    EXPECT_NEAR(moments_of(squares).mean, 0.5, bound_in_standard_errors * std::sqrt(0.125 / n));
}

TEST(DispersalKernel, NoneLeavesTheSeedInItsCellAndDrawsNothing)
{
    restart_random_module();
    uniform_stream stream{-9};
    // A nonzero scale is passed so the test shows that kernel none ignores the scale.
    const offset o = dispersal_offset(stream, dispersal_kernel::none, 40.0);
    EXPECT_EQ(o.dx, 0.0);
    EXPECT_EQ(o.dy, 0.0);
    EXPECT_EQ(stream.seed_word, -9);
}

TEST(DispersalKernel, OffsetsRoundToTheNearestCellHalvesAwayFromZero)
{
    // The double just below 0.5 must round to 0, while exact halves go away from zero in both
    // signs.
    EXPECT_EQ(rounded_cells(0.49999999999999994), 0);
    EXPECT_EQ(rounded_cells(0.5), 1);
    EXPECT_EQ(rounded_cells(-0.5), -1);
    EXPECT_EQ(rounded_cells(-2.4), -2);
    // Huge offsets are clamped to ±20000 cells rather than overflowing the int result.
    EXPECT_EQ(rounded_cells(1e300), 20000);
    EXPECT_EQ(rounded_cells(-1e300), -20000);
}

// --- Establishment and the map, through the whole rain. ---

// A field of 5000 x 5000 cells as pixel rows, like a seed map's.
struct field_pixels {
    // 25 million zeroed bytes in row-major order. rows[y] points at row y of this object's own
    // buffer, so rows[y][x] is cells[y * 5000 + x]. Each test builds a field in place and never
    // copies one, since a copy's row pointers would still point into the original buffer.
    std::vector<unsigned char> cells = std::vector<unsigned char>(5000u * 5000u, 0);
    std::vector<unsigned char *> rows;
    field_pixels()
    {
        for (std::size_t y = 0; y < 5000; ++y)
            rows.push_back(cells.data() + y * 5000);
    }
    // The total of all pixel counts, compared against the rain's seeds_kept.
    long long sum() const
    {
        long long total = 0;
        for (unsigned char c : cells)
            total += c;
        return total;
    }
};

std::string repeated_line(const std::string &line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line;
    return text;
}

TEST(SeedRain, EstablishesTheGivenFractionOfSeedlings)
{
    scratch_directory dir;
    const int seedlings = 100000;
    // All 100000 seedlings stand in one cell. With kernel none and fecundity 0, only the
    // establishment draws vary.
    write_file(dir / "list.dat", repeated_line("2500   2500\n", seedlings));
    for (double establish : {0.0, 0.2, 0.75, 1.0}) {
        SCOPED_TRACE(establish);
        field_pixels field;
        restart_random_module();
        const auto tally =
            rain_seeds(dir / "list.dat", {establish, 0.0, dispersal_kernel::none, 0.0, 31}, field.rows.data());
        ASSERT_TRUE(tally) << tally.error().reason;
        EXPECT_EQ(tally.value().seedlings, seedlings);
        // This is the binomial standard error of a fraction. At establish 0 or 1 it is zero, so
        // those cases must come out exact. At 0.2 it is sqrt(0.16 / 100000) ≈ 0.00126, for a bound
        // of about 0.0063.
        const double error = std::sqrt(establish * (1.0 - establish) / seedlings);
        EXPECT_NEAR(static_cast<double>(tally.value().plants) / seedlings, establish, bound_in_standard_errors * error);
        EXPECT_EQ(tally.value().seeds_set, 0);
    }
}

TEST(SeedRain, AccountsForEverySeedAndSaturatesCells)
{
    scratch_directory dir;
    // Plants near the corner lose seeds off the field; the crowded cell at
    // (2000, 2000) receives more than 255 with kernel none.
    write_file(dir / "list.dat", "  1     1\n4999   4999\n5000      3\n" + repeated_line("2000   2000\n", 30));
    for (dispersal_kernel kernel :
         {dispersal_kernel::none, dispersal_kernel::gaussian, dispersal_kernel::exponential}) {
        field_pixels field;
        restart_random_module();
        // With establish 1, all 33 listed seedlings become plants under each kernel. Fecundity 20
        // gives the 30 plants at (2000, 2000) about 600 seeds together.
        const auto tally = rain_seeds(dir / "list.dat", {1.0, 20.0, kernel, 3.0, 8}, field.rows.data());
        ASSERT_TRUE(tally) << tally.error().reason;
        EXPECT_EQ(tally.value().plants, 33);
        // Every seed set either lands or leaves the field. Kept can fall short of landed only
        // through cells clipped at 255.
        EXPECT_EQ(tally.value().seeds_set, tally.value().seeds_off_field + tally.value().seeds_landed);
        EXPECT_EQ(tally.value().seeds_kept, field.sum());
        // Required under kernel none too, where no seed moves. So some listed plant must stand in
        // a cell with no pixel in this 5000 x 5000 field.
        EXPECT_GT(tally.value().seeds_off_field, 0);
        for (std::size_t i = 0; i < 5000; ++i) {
            EXPECT_EQ(field.cells[i], 0) << "row 0 belongs to no cell";
            EXPECT_EQ(field.cells[i * 5000], 0) << "column 0 belongs to no cell";
        }
        if (kernel == dispersal_kernel::none) {
            // About 600 seeds fall on this cell, so it holds exactly the 255 cap, and the excess
            // makes landed exceed kept.
            EXPECT_EQ(field.rows[2000][2000], 255);
            EXPECT_GT(tally.value().seeds_landed, tally.value().seeds_kept);
        }
    }
}

// A list that cannot be read to its end, or holds a line that is no
// seedling, is refused as a whole: the failure names the list, and the
// message the line too.
TEST(SeedRain, RefusesAListNamingItAndTheLine)
{
    scratch_directory dir;
    write_file(dir / "bad.dat", "  7     9\n100   100\n100   abc\n");
    write_file(dir / "long.dat", "1 1\n" + std::string(5000, '1') + "\n");
    const struct {
        std::string list;
        std::string message;
    } cases[] = {
        {dir / "bad.dat", dir / "bad.dat" + ":3: not a seedling line of two whole numbers, x and y: '100   abc'"},
        {dir / "long.dat", dir / "long.dat" + ":2: a line longer than 4096 bytes"},
        {dir / "none.dat", dir / "none.dat" + ": No such file or directory"},
        {dir.path(), dir.path() + ": Is a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list);
        field_pixels field;
        // Default parameters are enough here, because each list fails in its reading.
        const auto tally = rain_seeds(c.list, {}, field.rows.data());
        ASSERT_FALSE(tally);
        EXPECT_EQ(tally.error().what, failure::kind::seedling_list);
        EXPECT_EQ(tally.error().file, c.list);
        EXPECT_EQ(tally.error().reason, c.message);
    }
}

// --- Where plants may establish: capacity and habitat. ---

// A list of seedlings, one line per cell given.
std::string list_of(const std::vector<cell> &cells)
{
    std::string text;
    for (const cell &c : cells)
        text += std::to_string(c.x) + "   " + std::to_string(c.y) + "\n";
    return text;
}

// A map of `width` x `height` pixels holding `value(x, y)`.
cell_values values_map(int width, int height, const std::function<int(int, int)> &value)
{
    // Row-major, like the field, with value (x, y) at index y * width + x.
    cell_values map{width, height, std::vector<unsigned char>(static_cast<std::size_t>(width * height))};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            map.values[static_cast<std::size_t>(y * width + x)] = static_cast<unsigned char>(value(x, y));
    return map;
}

// Every seedling establishes unless its cell is full, so the counts are
// exact: a capacity from the option, or each cell's from a map, a cell
// outside the map taking none.
TEST(SeedRainCapacity, NoCellTakesMoreThanItsCapacity)
{
    // There are 18 seedlings: 10 in a, 3 in b, 1 in c and 4 beyond. With capacity 2, that is 2 + 2
    // + 1 + 2 = 7 plants, and with capacity 1 it is 4. The map case gives 3 in a, 0 in b, 1 in c
    // and none for the 4 beyond its 50 x 50 pixels.
    const cell a{10, 10}, b{20, 30}, c{30, 20}, beyond{100, 100};
    std::vector<cell> cells;
    for (int i = 0; i < 10; ++i)
        cells.push_back(a);
    for (int i = 0; i < 3; ++i)
        cells.push_back(b);
    cells.push_back(c);
    for (int i = 0; i < 4; ++i)
        cells.push_back(beyond);
    // Capacity 3 in a, 0 in b, 255 in c; the map ends before `beyond`.
    const cell_values capacities = values_map(50, 50, [](int x, int y) {
        return x == 10 && y == 10 ? 3 : x == 20 && y == 30 ? 0 : x == 30 && y == 20 ? 255 : 1;
    });
    const struct {
        const char *name;
        // The rules' fields are a capacity, a capacity map and a habitat, and the cases set at
        // most one of them.
        establishment_rules rules;
        long long plants;
    } cases[] = {
        {"no capacity", {}, 18},
        {"capacity 2", {2, std::nullopt, std::nullopt}, 2 + 2 + 1 + 2},
        {"capacity 1", {1, std::nullopt, std::nullopt}, 4},
        {"capacity 0", {0, std::nullopt, std::nullopt}, 0},
        {"capacity 255", {255, std::nullopt, std::nullopt}, 18},
        {"capacity map", {std::nullopt, capacities, std::nullopt}, 3 + 0 + 1 + 0},
    };
    scratch_directory dir;
    write_file(dir / "list.dat", list_of(cells));
    for (const auto &c_ : cases) {
        SCOPED_TRACE(c_.name);
        field_pixels field;
        restart_random_module();
        const auto tally =
            rain_seeds(dir / "list.dat", {1.0, 0.0, dispersal_kernel::none, 0.0, 4}, field.rows.data(), c_.rules);
        ASSERT_TRUE(tally) << tally.error().reason;
        EXPECT_EQ(tally.value().seedlings, 18);
        EXPECT_EQ(tally.value().plants, c_.plants);
        // With establish 1, a seedling fails only by finding its cell full, so each seedling that
        // did not become a plant counts as at capacity.
        EXPECT_EQ(tally.value().seedlings_at_capacity, 18 - c_.plants);
    }
}

// The order rule, against a walk of the list written out here: seedling by
// seedling, a full cell fails before any draw, and only the others draw
// their establishment, seeds and offsets.  With kernel none every seed stays
// in its plant's cell, so the map shows each cell's plants and their seeds.
TEST(SeedRainCapacity, DecidesTheFirstSeedlingsOfACellAndDrawsNothingForAFullOne)
{
    // Three cells of 40, 25 and 12 seedlings, interleaved, then a cell of 30
    // whose seedlings all come after the others have filled.
    std::vector<cell> cells;
    // i runs from 0 to 39. (100, 200) gets 40 seedlings, (300, 50) gets one for each even i (20),
    // and (7, 4000) one for each multiple of 3 (14).
    for (int i = 0; i < 40; ++i) {
        cells.push_back({100, 200});
        if (i % 2 == 0 && i < 50)
            cells.push_back({300, 50});
        if (i % 3 == 0)
            cells.push_back({7, 4000});
    }
    for (int i = 0; i < 30; ++i)
        cells.push_back({2500, 2500});
    scratch_directory dir;
    write_file(dir / "list.dat", list_of(cells));
    const double establish = 0.6, fecundity = 3.0;
    const int32_t seed = 17;

    // The walk; `full_cells_draw` makes the fault of a draw for a full cell.
    auto walk = [&](int capacity, bool full_cells_draw) {
        std::map<std::pair<int, int>, int> plants;
        std::map<std::pair<int, int>, long long> seeds;
        restart_random_module();
        // Rain seeded with 17 must match this walk seeded with -17, so the test relies on
        // rain_seeds deriving its stream's word the same way. With kernel none no offset is drawn
        // (see the kernel test), so the walk omits offsets.
        uniform_stream stream{-seed};
        for (const cell &c : cells) {
            // operator[] creates a zero entry for every listed cell, so cells where nothing
            // established are still checked for an empty pixel.
            int &held = plants[{c.x, c.y}];
            if (held >= capacity) {
                if (full_cells_draw)
                    stream.next();
                continue;
            }
            // One uniform per seedling with room, establishing when it falls below establish.
            if (!(stream.next() < establish))
                continue;
            ++held;
            // Seeds stay in the plant's own cell. At most 40 plants times a mean of 3 seeds keeps
            // each cell well under the 255 cap, so the uncapped totals compare exactly.
            seeds[{c.x, c.y}] += poisson_deviate(stream, fecundity);
        }
        return std::pair{plants, seeds};
    };

    for (int capacity : {0, 1, 4, 9, 255}) {
        SCOPED_TRACE(capacity);
        field_pixels field;
        restart_random_module();
        const auto tally = rain_seeds(dir / "list.dat", {establish, fecundity, dispersal_kernel::none, 0.0, seed},
                                      field.rows.data(), {capacity, std::nullopt, std::nullopt});
        ASSERT_TRUE(tally) << tally.error().reason;
        const auto [plants, seeds] = walk(capacity, false);
        long long total_plants = 0;
        for (const auto &[where, held] : plants) {
            EXPECT_LE(held, capacity);
            total_plants += held;
            const long long expected = seeds.contains(where) ? seeds.at(where) : 0;
            // rows is indexed by y first, hence where.second before where.first.
            EXPECT_EQ(field.rows[where.second][where.first], expected) << where.first << ", " << where.second;
        }
        EXPECT_EQ(tally.value().plants, total_plants);
        EXPECT_EQ(tally.value().seeds_kept, field.sum());
        // The fixture tells the two rules apart wherever a cell fills.
        if (capacity == 4 || capacity == 9) {
            // Where a cell fills, drawing for a full seedling shifts every later draw and so must
            // change some cell's seeds. This guards the first check's power to tell the rules
            // apart.
            EXPECT_NE(walk(capacity, true).second, seeds) << "the list does not show a draw for a full cell";
        }
    }
}

TEST(SeedRainCapacity, ACapacityNoCellReachesChangesNoDraw)
{
    scratch_directory dir;
    write_file(dir / "list.dat", "  7     9\n100   100\n2500   2500\n2500   2500\n4990   4990\n" +
                                     repeated_line("1200   800\n", 40));
    const seed_rain_parameters parameters{0.7, 25.0, dispersal_kernel::gaussian, 6.0, 23};
    field_pixels plain;
    restart_random_module();
    const auto without = rain_seeds(dir / "list.dat", parameters, plain.rows.data());
    ASSERT_TRUE(without);
    // 5001 x 5001 pixels reach every listed cell, up to coordinate 4990, and give each room for 40
    // plants. So no seedling can find its cell full, even the 40th at (1200, 800), which sees only
    // 39 before it.
    const cell_values roomy = values_map(5001, 5001, [](int, int) { return 40; });
    for (const establishment_rules &rules : {establishment_rules{40, std::nullopt, std::nullopt},
                                             establishment_rules{255, std::nullopt, std::nullopt},
                                             establishment_rules{std::nullopt, roomy, std::nullopt}}) {
        field_pixels field;
        restart_random_module();
        const auto with = rain_seeds(dir / "list.dat", parameters, field.rows.data(), rules);
        ASSERT_TRUE(with);
        // Identical pixels and tallies show that a capacity which never binds draws nothing extra.
        EXPECT_TRUE(field.cells == plain.cells);
        EXPECT_EQ(with.value().plants, without.value().plants);
        EXPECT_EQ(with.value().seeds_kept, without.value().seeds_kept);
        EXPECT_EQ(with.value().seedlings_at_capacity, 0);
    }
}

// Classes in bands of a 60 x 60 map: cell (x, y) is of class 1 + (y / 20),
// so that (x, y) and (y, x) differ where x and y lie in different bands;
// beyond the map, class 0.
habitat_rule banded_habitat(const std::string &table_text)
{
    // The table's name, establish.tsv, is the one that habitat refusals quote. The map's rows 0 to
    // 19, 20 to 39 and 40 to 59 hold classes 1, 2 and 3.
    const auto table = parse_establishment_table(table_text, "establish.tsv");
    EXPECT_TRUE(table) << table.error().reason;
    return {"habitat.png", values_map(60, 60, [](int, int y) { return 1 + y / 20; }), table.value()};
}

TEST(SeedRainHabitat, EstablishesEachClassWithItsProbability)
{
    // Establish is 1 in these runs, so each class's probability alone decides. (50, 5) has y = 5
    // and so class 1, (5, 30) is class 2, (10, 45) is class 3, and (300, 300) lies off the 60 x 60
    // map and is class 0.
    const habitat_rule habitat = banded_habitat("habitat\testablish\n0\t0.1\n1\t0.3\n2\t0.75\n3\t0\n");
    const int seedlings = 100000;
    const struct {
        const char *name;
        std::string list;
        double fraction;
    } cases[] = {
        {"class 1", repeated_line("  50     5\n", seedlings), 0.3},
        {"class 2", repeated_line("   5    30\n", seedlings), 0.75},
        {"class 3", repeated_line("  10    45\n", seedlings), 0.0},
        {"class 0 beyond the map", repeated_line(" 300   300\n", seedlings), 0.1},
        {"classes 1 and 2 in turn", repeated_line("  50     5\n   5    30\n", seedlings / 2), (0.3 + 0.75) / 2},
    };
    scratch_directory dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "list.dat", c.list);
        field_pixels field;
        restart_random_module();
        const auto tally = rain_seeds(dir / "list.dat", {1.0, 0.0, dispersal_kernel::none, 0.0, 12}, field.rows.data(),
                                      {std::nullopt, std::nullopt, habitat});
        ASSERT_TRUE(tally) << tally.error().reason;
        ASSERT_EQ(tally.value().seedlings, seedlings);
        // Classes in turn: a sum of two binomials varies less than one of
        // the mean fraction, so that bound is a safe one.
        const double error = std::sqrt(c.fraction * (1.0 - c.fraction) / seedlings);
        EXPECT_NEAR(static_cast<double>(tally.value().plants) / seedlings, c.fraction,
                    bound_in_standard_errors * error);
    }
}

// A table that gives every class the same probability is --establish.
TEST(SeedRainHabitat, OneProbabilityForEveryClassIsEstablish)
{
    scratch_directory dir;
    // Every listed cell lies inside the 60 x 60 map, so the table needs no class 0.
    write_file(dir / "list.dat", "  5     5\n  5    25\n 40    50\n 59    59\n" + repeated_line(" 30    30\n", 20));
    const seed_rain_parameters parameters{0.45, 12.0, dispersal_kernel::exponential, 3.0, 5};
    field_pixels plain, by_class;
    restart_random_module();
    ASSERT_TRUE(rain_seeds(dir / "list.dat", parameters, plain.rows.data()));
    seed_rain_parameters without_establish = parameters;
    // The habitat table then supplies the 0.45 in place of establish. Identical pixels show that
    // it consumes the same draws in the same order.
    without_establish.establish = 1.0;
    restart_random_module();
    ASSERT_TRUE(rain_seeds(dir / "list.dat", without_establish, by_class.rows.data(),
                           {std::nullopt, std::nullopt,
                            banded_habitat("habitat establish\n1 0.45\n2 0.45\n3 0.45\n")}));
    EXPECT_TRUE(by_class.cells == plain.cells);
}

// A seedling of an unlisted class is refused with its line; the classes of
// the map's cells are checked before any rain, pixel row and column 0 aside.
TEST(SeedRainHabitat, RefusesAClassTheTableDoesNotList)
{
    scratch_directory dir;
    write_file(dir / "list.dat", "  5     5\n300   300\n");
    field_pixels field;
    const auto tally = rain_seeds(dir / "list.dat", {}, field.rows.data(),
                                  {std::nullopt, std::nullopt, banded_habitat("habitat establish\n1 0.5\n")});
    ASSERT_FALSE(tally);
    EXPECT_EQ(tally.error().what, failure::kind::seedling_list);
    EXPECT_EQ(tally.error().reason, dir / "list.dat" +
                                        ":2: cell (300, 300) lies outside habitat.png, so of class 0, which "
                                        "establish.tsv does not list");

    habitat_rule habitat = banded_habitat("habitat establish\n0 0\n1 0.5\n2 0.5\n3 0.5\n");
    // Both pixels lie in row 0, which the check skips, so the unlisted class 9 passes.
    habitat.classes.values[0] = 9;   // pixel (0, 0)
    habitat.classes.values[30] = 9;  // pixel (30, 0)
    EXPECT_TRUE(check_habitat_classes(habitat));
    // Pixel (59, 59), the last of the map, is inside the checked area, and its class 4 is refused.
    habitat.classes.values[59 * 60 + 59] = 4;
    const status checked = check_habitat_classes(habitat);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().what, failure::kind::other);
    EXPECT_EQ(checked.error().file, "habitat.png");
    EXPECT_EQ(checked.error().reason, "holds class 4, which establish.tsv does not list");

    // Class 0 beyond a map that ends before the field does, not beyond one
    // that covers cells 1..4999; a seedling of cell 5000 is checked itself.
    habitat = banded_habitat("habitat establish\n1 0.5\n2 0.5\n3 0.5\n");
    const status beyond = check_habitat_classes(habitat);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().reason, "does not reach cell (4999, 4999): the cells beyond it are of class 0, which "
                                     "establish.tsv does not list");
    habitat.classes = values_map(5000, 5000, [](int, int) { return 2; });
    EXPECT_TRUE(check_habitat_classes(habitat));
    write_file(dir / "edge.dat", "4999   4999\n4999   5000\n");
    const auto edge = rain_seeds(dir / "edge.dat", {}, field.rows.data(), {std::nullopt, std::nullopt, habitat});
    ASSERT_FALSE(edge);
    EXPECT_EQ(edge.error().reason, dir / "edge.dat" +
                                       ":2: cell (4999, 5000) lies outside habitat.png, so of class 0, which "
                                       "establish.tsv does not list");
}

// --- The establishment table. ---

TEST(EstablishmentTable, ReadsClassesAndProbabilitiesAsEstablishIs)
{
    // Accepts CRLF ends, blank and # comment lines, tab or space separators in both header and
    // rows, exponent and leading-dot numbers, and a last row with no newline. Classes the table
    // does not list stay empty.
    const auto table = parse_establishment_table("# by habitat\r\n\nhabitat \t establish\r\n"
                                                 "0\t0\n7  1\n# a comment\n255\t0.25\n3\t1e-1\n12\t.5",
                                                 "t.tsv");
    ASSERT_TRUE(table) << table.error().reason;
    EXPECT_EQ(table.value().file, "t.tsv");
    for (std::size_t c = 0; c < 256; ++c) {
        const std::optional<double> expected = c == 0     ? std::optional(0.0)
                                               : c == 7   ? std::optional(1.0)
                                               : c == 255 ? std::optional(0.25)
                                               : c == 3   ? std::optional(0.1)
                                               : c == 12  ? std::optional(0.5)
                                                          : std::nullopt;
        EXPECT_EQ(table.value().probability[c], expected) << c;
    }
}

TEST(EstablishmentTable, RefusesAMalformedTableNamingItsLine)
{
    const std::string header = "habitat\testablish\n";
    const struct {
        const char *name;
        std::string text;
        std::string message;
    } cases[] = {
        {"no header", "1\t0.5\n", "t.tsv:1: the header names the columns habitat and establish, not '1\t0.5'"},
        {"columns swapped", "establish habitat\n", "t.tsv:1: the header names the columns habitat and establish, "
                                                   "not 'establish habitat'"},
        {"empty", "", "t.tsv: lists no class"},
        {"header alone", "# nothing\n" + header, "t.tsv: lists no class"},
        {"one word", header + "1\n", "t.tsv:2: not a row of a habitat class 0..255 and its probability: '1'"},
        {"three words", header + "1 0.5 2\n",
         "t.tsv:2: not a row of a habitat class 0..255 and its probability: '1 0.5 2'"},
        {"class 256", header + "256 0.5\n",
         "t.tsv:2: not a row of a habitat class 0..255 and its probability: '256 0.5'"},
        {"negative class", header + "-1 0.5\n",
         "t.tsv:2: not a row of a habitat class 0..255 and its probability: '-1 0.5'"},
        {"class 1.0", header + "1.0 0.5\n",
         "t.tsv:2: not a row of a habitat class 0..255 and its probability: '1.0 0.5'"},
        {"above one", header + "4 1.5\n", "t.tsv:2: class 4 needs a probability from 0 to 1, not '1.5'"},
        {"negative", header + "4 -0.1\n", "t.tsv:2: class 4 needs a probability from 0 to 1, not '-0.1'"},
        {"not a number", header + "4 half\n", "t.tsv:2: class 4 needs a probability from 0 to 1, not 'half'"},
        {"nan", header + "4 nan\n", "t.tsv:2: class 4 needs a probability from 0 to 1, not 'nan'"},
        {"underflow", header + "4 1e-400\n", "t.tsv:2: class 4 needs a probability from 0 to 1, not '1e-400'"},
        {"trailing text", header + "4 0.5x\n", "t.tsv:2: class 4 needs a probability from 0 to 1, not '0.5x'"},
        {"twice", header + "4 0.5\n5 0.5\n4 0.5\n", "t.tsv:4: class 4 is listed twice"},
        {"long line", header + "4 0.5" + std::string(5000, ' ') + "\n", "t.tsv:2: a line longer than 4096 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto table = parse_establishment_table(c.text, "t.tsv");
        ASSERT_FALSE(table);
        EXPECT_EQ(table.error().what, failure::kind::schedule);
        EXPECT_EQ(table.error().reason, c.message);
    }
}

TEST(EstablishmentTable, RefusesAFileItCannotRead)
{
    scratch_directory dir;
    // The header is followed by 2 MiB of '#', which is refused for size alone.
    write_file(dir / "big.tsv", "habitat establish\n" + std::string(std::size_t{1} << 21, '#'));
    for (const auto &[file, reason] :
         {std::pair{dir / "none.tsv", std::string("No such file or directory")},
          std::pair{dir.path(), std::string("is not a regular file")},
          std::pair{dir / "big.tsv", std::string("is larger than a table can be")}}) {
        const auto table = read_establishment_table(file);
        ASSERT_FALSE(table) << file;
        EXPECT_EQ(table.error().reason, file + ": " + reason);
    }
}

}  // namespace
