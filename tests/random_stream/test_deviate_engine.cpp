// The deviate engine against ran1 and ibeta: the folded step, the private
// stream, the ranks and the batch path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "beta.h"
#include "deviate_engine.h"
#include "fresh_streams.h"
#include "random.h"
#include "year_thresholds.h"

namespace {

using namespace seedbank;

// "deviate <= t" for every threshold, answered by the rank.
void expect_rank_answers(const threshold_ranks &ranks, long double deviate, uint8_t rank)
{
    for (const double t : ranks.sorted())
        EXPECT_EQ(rank <= *ranks.index_of(t), deviate <= static_cast<long double>(t))
            << "deviate " << static_cast<double>(deviate) << " threshold " << t;
}

class FreshModules : public fresh_streams<> {};

}  // namespace

// The folded product against Schrage's division: the ends of the domain,
// every value around a multiple of Schrage's quotient (where its correction
// changes) and a spread of the rest.
TEST(FoldStep, EqualsRan1StepOnASpreadOfTheDomain)
{
    uint64_t differences = 0;
    for (int32_t s = 1; s < 1000000; ++s)
        differences += fold_step(s) != ran1_step(s) ? 1 : 0;
    for (int32_t s = 2147483646; s > 2147483646 - 1000000; --s)
        differences += fold_step(s) != ran1_step(s) ? 1 : 0;
    for (int64_t k = 1; k * 127773 < 2147483647; ++k)
        for (int64_t s = k * 127773 - 2; s <= k * 127773 + 2 && s < 2147483647; ++s)
            differences += fold_step(static_cast<int32_t>(s)) != ran1_step(static_cast<int32_t>(s)) ? 1 : 0;
    for (int32_t s = 1; s < 2147483647 - 997; s += 997)
        differences += fold_step(s) != ran1_step(s) ? 1 : 0;
    EXPECT_EQ(differences, 0u);
}

// Every seed word the generator can hold (a few seconds: run by
// tools/slow_checks.sh).
TEST(FoldStep, DISABLED_SlowEqualsRan1StepOnTheWholeDomain)
{
    uint64_t differences = 0;
    for (int32_t s = 1; s < 2147483647; ++s)
        differences += fold_step(s) != ran1_step(s) ? 1 : 0;
    EXPECT_EQ(differences, 0u);
}

struct SeedCase {
    const char *name;
    int32_t seed_word;
};

class SeededState : public ::testing::TestWithParam<SeedCase> {
protected:
    void SetUp() override { restart_random_module(); }
};

// The private stream hands out ran1's uniforms, and leaves ran1's seed word.
TEST_P(SeededState, GivesRan1sUniforms)
{
    int32_t idum = GetParam().seed_word;
    generator_state state = seeded_state(GetParam().seed_word);
    for (int i = 0; i < 100000; ++i) {
        const float expected = ran1(&idum);
        ASSERT_EQ(ran1_value(next_table_value(state)), expected) << "draw " << i;
        ASSERT_EQ(state.idum, idum) << "draw " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeededState,
                         ::testing::Values(SeedCase{"Default", -911}, SeedCase{"MinusOne", -1}, SeedCase{"Zero", 0},
                                           SeedCase{"Positive", 12345}, SeedCase{"Large", -2147483646},
                                           SeedCase{"MostNegative", INT32_MIN}),
                         [](const auto &instance) { return std::string(instance.param.name); });

// Over no deviate, part of a batch, several batches and a partial one, by
// the route of this processor and by the portable one.
TEST(SkipDeviates, IsTwoDrawsPerDeviate)
{
    for (const auto skip : {skip_deviates, skip_deviates_portable})
        for (const int32_t seed : {default_seed_word, -4711}) {
            generator_state skipped = seeded_state(seed);
            generator_state drawn = skipped;
            for (const uint64_t deviates : {0, 1, 7, 8, 9, 512, 1000, 123457}) {
                skip(skipped, deviates);
                for (uint64_t i = 0; i < 2 * deviates; ++i)
                    next_table_value(drawn);
                EXPECT_EQ(skipped, drawn) << "seed " << seed << ", after " << deviates;
            }
        }
}

// The rank answers every comparison exactly at, and one long double or one
// double step around, every threshold.
TEST(ThresholdRanks, AnswerEveryComparisonAroundEveryThreshold)
{
    const threshold_ranks ranks = year_ranks();
    ASSERT_EQ(ranks.sorted().size(), 12u);
    for (const double t : ranks.sorted()) {
        const long double at = t;
        const long double around[] = {
            at,
            std::nextafter(at, 0.0L),
            std::nextafter(at, 1.0L),
            static_cast<long double>(std::nextafter(t, 0.0)),
            static_cast<long double>(std::nextafter(t, 1.0)),
            // The float neighbours: a deviate rounded to float would meet these.
            static_cast<long double>(std::nextafter(static_cast<float>(t), 0.0f)),
            static_cast<long double>(std::nextafter(static_cast<float>(t), 1.0f)),
        };
        for (const long double deviate : around)
            expect_rank_answers(ranks, deviate, ranks.rank_of(deviate));
    }
}

TEST(ThresholdRanks, EqualThresholdsAnswerAlike)
{
    const threshold_ranks ranks = ranks_among({0.5, 0.25, 0.5, 0.75});
    EXPECT_EQ(*ranks.index_of(0.5), 1);
    expect_rank_answers(ranks, 0.5L, ranks.rank_of(0.5L));
    expect_rank_answers(ranks, std::nextafter(0.5L, 1.0L), ranks.rank_of(std::nextafter(0.5L, 1.0L)));
    EXPECT_FALSE(ranks.index_of(0.3).has_value());
}

// A rank is a byte beside the undecided mark: 254 thresholds fit, one more
// is refused rather than ranked wrongly.
TEST(ThresholdRanks, RefusesMoreThanARankCanTell)
{
    std::vector<double> thresholds(threshold_ranks::most_thresholds);
    for (std::size_t k = 0; k < thresholds.size(); ++k)
        thresholds[k] = static_cast<double>(k + 1) / 256.0;
    const outcome<threshold_ranks> fits = threshold_ranks::make(thresholds);
    ASSERT_TRUE(fits.ok());
    EXPECT_EQ(*fits.value().index_of(thresholds.back()), threshold_ranks::most_thresholds - 1);
    EXPECT_EQ(fits.value().rank_of(1.0L), threshold_ranks::most_thresholds);
    thresholds.push_back(255.0 / 256.0);
    const outcome<threshold_ranks> refused = threshold_ranks::make(thresholds);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().what, failure::kind::beyond_limit);
}

// Gamma pairs whose quotient lies at or within a few float steps of each
// threshold (and exactly on 0.5 and 0.75, which the year's thresholds hold):
// the fast rank is the rank of ibeta's extended quotient, one pair at a
// time and in batches.
TEST(ThresholdRanks, RankOfGammasNearEveryThreshold)
{
    const threshold_ranks ranks = year_ranks();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> gamma_nu(1.2e-7f, 13.8f);
    uint64_t checked = 0;
    std::vector<float> pairs;
    std::vector<uint8_t> expected;
    for (const double t : ranks.sorted()) {
        for (int trial = 0; trial < 20000; ++trial) {
            const float g1 = gamma_nu(random);
            float g2 = static_cast<float>(static_cast<double>(g1) * (1.0 - t) / t);
            for (int step = 0; step < 4; ++step)
                g2 = std::nextafter(g2, 0.0f);
            for (int step = 0; step < 8; ++step, g2 = std::nextafter(g2, 100.0f)) {
                if (!(g2 > 0.0f))
                    continue;
                const long double q = ibeta_quotient(g1, g2);
                ASSERT_EQ(ranks.rank_of_gammas(g1, g2), ranks.rank_of(q)) << g1 << " " << g2;
                pairs.push_back(g1);
                pairs.push_back(g2);
                expected.push_back(ranks.rank_of(q));
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 900000u);
    // The same pairs in batches, four at a time in vector registers and one
    // by one: each in turn at every lane of four, beside pairs far from any
    // threshold (1 / (1 + 3) = 0.25), so that a lane is also met alone.
    std::vector<float> mixed;
    std::vector<uint8_t> mixed_expected;
    for (std::size_t k = 0; k < expected.size(); ++k)
        for (std::size_t lane = 0; lane < 4; ++lane) {
            const bool near = lane == k % 4;
            mixed.push_back(near ? pairs[2 * k] : 1.0f);
            mixed.push_back(near ? pairs[2 * k + 1] : 3.0f);
            mixed_expected.push_back(near ? expected[k] : ranks.rank_of(0.25L));
        }
    std::vector<uint8_t> batch(mixed_expected.size());
    ranks.ranks_of_gamma_pairs(mixed.data(), batch.data(), batch.size());
    EXPECT_EQ(batch, mixed_expected);
    ranks.ranks_of_gamma_pairs_scalar(mixed.data(), batch.data(), batch.size());
    EXPECT_EQ(batch, mixed_expected);
    // Quotients exactly on a threshold count as at or below it.
    EXPECT_EQ(ranks.rank_of_gammas(2.0f, 2.0f), *ranks.index_of(0.5));
    EXPECT_EQ(ranks.rank_of_gammas(3.0f, 1.0f), *ranks.index_of(0.75));
}

// The rank of the deviate made from two table values, as ibeta makes it.
uint8_t exact_rank(const threshold_ranks &ranks, int32_t nu_value, int32_t omega_value)
{
    return ranks.rank_of(ibeta_quotient(ibeta_gamma(ran1_value(nu_value)), ibeta_gamma(ran1_value(omega_value))));
}

class TableValueRanks : public ::testing::TestWithParam<std::vector<double>> {};

const char *const threshold_set_names[] = {"Year", "Extremes", "Spread"};

// Every pair of value slices that the table ranks at once: the deviates made
// from the ends of both slices (where the quotient is largest and
// smallest) and from values spread inside them have that rank.  Most pairs
// are ranked there; the rest are left to the gammas.
TEST_P(TableValueRanks, HoldOverWholeSlices)
{
    const threshold_ranks ranks = ranks_among(GetParam());
    constexpr int64_t largest_value = 2147483646;  // 2^31 - 2
    std::mt19937 random(11);
    int decided = 0;
    constexpr int64_t slices = int64_t{1} << threshold_ranks::value_slice_bits;
    constexpr int shift = threshold_ranks::value_slice_shift;
    for (int64_t nu_slice = 0; nu_slice < slices; ++nu_slice)
        for (int64_t omega_slice = 0; omega_slice < slices; ++omega_slice) {
            auto ends = [&](int64_t slice) {
                const int64_t first = std::max<int64_t>(slice << shift, 1);
                const int64_t last = std::min<int64_t>(((slice + 1) << shift) - 1, largest_value);
                std::uniform_int_distribution<int64_t> inside(first, last);
                return std::vector<int32_t>{static_cast<int32_t>(first), static_cast<int32_t>(last),
                                            static_cast<int32_t>(inside(random)), static_cast<int32_t>(inside(random))};
            };
            const std::vector<int32_t> nus = ends(nu_slice);
            const std::vector<int32_t> omegas = ends(omega_slice);
            const uint8_t rank = ranks.rank_of_table_values(nus[0], omegas[0]);
            if (rank == threshold_ranks::undecided_rank)
                continue;
            ++decided;
            for (const int32_t nu : nus)
                for (const int32_t omega : omegas)
                    ASSERT_EQ(ranks.rank_of_table_values(nu, omega), rank);
            for (const int32_t nu : nus)
                for (const int32_t omega : omegas)
                    ASSERT_EQ(exact_rank(ranks, nu, omega), rank) << "values " << nu << " " << omega;
        }
    EXPECT_GT(decided, slices * slices / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, TableValueRanks,
    ::testing::Values(year_thresholds(), std::vector<double>{0.0, 1e-7, 0.25, 0.5, 0.5, 1.0 - 1e-7, 1.0},
                      std::vector<double>{0.001, 0.01, 0.1, 0.2, 0.3, 0.4, 0.6, 0.7, 0.8, 0.9, 0.99, 0.999}),
    [](const auto &instance) { return threshold_set_names[instance.index]; });

// Millions of deviates of the default stream: the batch engine, the plain
// engine and ibeta itself give the same ranks.
TEST_F(FreshModules, BatchRanksEqualIbetaOnTheDefaultStream)
{
    const threshold_ranks ranks = year_ranks();
    constexpr std::size_t n = 4000000;
    std::vector<uint8_t> fast(n);
    std::vector<uint8_t> plain(n);
    generator_state a = seeded_state(default_seed_word);
    generator_state b = a;
    make_ranks(a, ranks, fast.data(), 1234);  // a partial batch first
    make_ranks(a, ranks, fast.data() + 1234, n - 1234);
    make_ranks_plain(b, ranks, plain.data(), n);
    EXPECT_EQ(a, b);
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t expected = ranks.rank_of(ibeta(1, 1));
        ASSERT_EQ(fast[i], expected) << "deviate " << i;
        ASSERT_EQ(plain[i], expected) << "deviate " << i;
    }
}

// Other seeds, by the route of this processor and by the portable one, in
// calls of uneven lengths (a batch, less, more, a few deviates).
TEST(DeviateEngine, BatchRanksEqualPlainRanksOnOtherSeeds)
{
    const threshold_ranks ranks = year_ranks();
    for (const auto make : {make_ranks, make_ranks_portable})
        for (const int32_t seed : {-1, -2, -123456789, 42}) {
            constexpr std::size_t n = 1000000;
            std::vector<uint8_t> fast(n);
            std::vector<uint8_t> plain(n);
            generator_state a = seeded_state(seed);
            generator_state b = a;
            std::size_t done = 0;
            for (const std::size_t length : {512, 100, 1, 7, 9, 1537, 8}) {
                make(a, ranks, fast.data() + done, length);
                done += length;
            }
            make(a, ranks, fast.data() + done, n - done);
            make_ranks_plain(b, ranks, plain.data(), n);
            EXPECT_EQ(fast, plain) << "seed " << seed;
            EXPECT_EQ(a, b);
        }
}
