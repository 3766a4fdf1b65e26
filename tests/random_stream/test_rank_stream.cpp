// The ranks of the threaded stream against the plain deviates, one by one,
// across piece and segment boundaries, from stored and walked states.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "beta.h"
#include "deviate_engine.h"
#include "fresh_streams.h"
#include "random.h"
#include "rank_stream.h"
#include "year_thresholds.h"

namespace {

using namespace seedbank;

// The states of the stream of `seed_word` every `spacing` deviates.
std::vector<generator_state> states_every(int32_t seed_word, uint64_t spacing, std::size_t count)
{
    std::vector<generator_state> states;
    generator_state state = seeded_state(seed_word);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            skip_deviates(state, spacing);
        states.push_back(state);
    }
    return states;
}

struct StreamCase {
    const char *name;
    int32_t seed_word;
    int threads;
    uint64_t spacing;      // deviates per segment
    std::size_t stored;    // stored states given; the walker goes beyond
    std::size_t deviates;  // compared
};

class RankStream : public ::testing::TestWithParam<StreamCase> {};

}  // namespace

TEST_P(RankStream, GivesThePlainRanksInOrder)
{
    const StreamCase &c = GetParam();
    const threshold_ranks ranks = year_ranks();
    const std::vector<generator_state> stored = states_every(c.seed_word, c.spacing, c.stored);
    std::vector<uint8_t> expected(c.deviates);
    generator_state plain = seeded_state(c.seed_word);
    make_ranks_plain(plain, ranks, expected.data(), expected.size());

    rank_stream stream(ranks, c.seed_word, c.threads, stored, c.spacing);
    for (std::size_t k = 0; k < c.deviates; ++k)
        ASSERT_EQ(stream.next(), expected[k]) << "deviate " << k;
}

// Small segments put many boundaries into a short stream; a segment of
// 2^17 deviates is read in two pieces, one of 3 * 2^16 in three, and an odd
// spacing in pieces of one deviate.
INSTANTIATE_TEST_SUITE_P(Cases, RankStream,
                         ::testing::Values(StreamCase{"Alone", -911, 1, 4096, 0, 300000},
                                           StreamCase{"TwoThreadsStoredThenWalked", -911, 2, 4096, 10, 300000},
                                           StreamCase{"FourThreadsStoredThenWalked", -911, 4, 4096, 10, 300000},
                                           StreamCase{"TwoThreadsWalkedOnly", -911, 2, 4096, 0, 300000},
                                           StreamCase{"TwoThreadsOtherSeed", -4711, 2, 4096, 3, 300000},
                                           StreamCase{"FourThreadsOtherSeedWalked", -123456789, 4, 8192, 0, 300000},
                                           StreamCase{"TwoPiecesPerSegment", -911, 2, 131072, 2, 700000},
                                           StreamCase{"FourThreadsPositiveSeed", 12345, 4, 4096, 0, 100000},
                                           StreamCase{"SpacingOfThreePieces", -911, 2, 3 * 65536, 2, 700000},
                                           StreamCase{"OddSpacing", -4711, 2, 999, 20, 40000}),
                         [](const auto &instance) { return std::string(instance.param.name); });

class DefaultRankStream : public fresh_streams<::testing::TestWithParam<int>> {};

// The repository's stored states: the k-th rank is the rank of the k-th
// ibeta(1, 1) of a fresh process, over two stored-state boundaries.
TEST_P(DefaultRankStream, GivesTheRanksOfIbeta)
{
    const threshold_ranks ranks = year_ranks();
    rank_stream stream(ranks, GetParam());
    const std::size_t deviates = 2 * (std::size_t{1} << 22) + 100000;
    for (std::size_t k = 0; k < deviates; ++k)
        ASSERT_EQ(stream.next(), ranks.rank_of(ibeta(1, 1))) << "deviate " << k;
}

INSTANTIATE_TEST_SUITE_P(Threads, DefaultRankStream, ::testing::Values(1, 2, 4),
                         [](const auto &instance) { return std::to_string(instance.param) + "Threads"; });

// A stream abandoned early stops its threads.
TEST(RankStreamLifetime, StopsWhenDroppedEarly)
{
    const threshold_ranks ranks = year_ranks();
    for (const int threads : {2, 4}) {
        rank_stream stream(ranks, -911, threads, {}, 4096);
        for (int k = 0; k < 10; ++k)
            stream.next();
    }
    rank_stream never_read(ranks, 4);
}

// Counting a run of ranks at once agrees with reading them one by one, for
// every run length a cell can ask for and every threshold index, also where
// a run crosses the end of the ranks made so far.
TEST_P(RankStream, CountsRunsAsReadingOneByOne)
{
    const StreamCase &c = GetParam();
    const threshold_ranks ranks = year_ranks();
    const std::vector<generator_state> stored = states_every(c.seed_word, c.spacing, c.stored);
    rank_stream counted(ranks, c.seed_word, c.threads, stored, c.spacing);
    rank_stream read(ranks, c.seed_word, c.threads, stored, c.spacing);
    std::size_t taken = 0;
    for (int step = 0; taken + 255 < c.deviates; ++step) {
        const int n = step % 256;
        const auto index = static_cast<uint8_t>(step % 13);
        int expected = 0;
        for (int k = 0; k < n; ++k)
            expected += read.next() <= index ? 1 : 0;
        ASSERT_EQ(counted.count_at_most(n, index), expected) << "run " << step << " of " << n;
        taken += static_cast<std::size_t>(n);
    }
}
