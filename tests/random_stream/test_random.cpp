// The uniform generator ran1 and the rrandom / shuffle deviates built on it.
// Every test starts from a fresh module state, so the binary passes both
// test by test (ctest) and as a whole.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "random.h"

using namespace seedbank;

namespace {

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

constexpr uint32_t smallest_bits = 0x30000000;  // 2^-31
constexpr uint32_t clamp_bits = 0x3F7FFFFE;     // 1 - 2^-23

class RandomTest : public ::testing::Test {
protected:
    void SetUp() override { restart_random_module(); }
};

// One reference draw: the value (nine digits identify a float) with its
// bit pattern, and the seed word after the call.
struct Draw {
    float value;
    uint32_t value_bits;
    int32_t seed_after;
};

const std::vector<Draw> seed_minus_1 = {
    {0.415999353f, 0x3ED4FDDE, 530511967},
    {0.091964893f, 0x3DBC5817, 2110010672},
    {0.75641048f, 0x3F41A41E, 1551901393},
    {0.52970022f, 0x3F079A6F, 1617819336},
    {0.930436492f, 0x3F6E3116, 1399125485},
};

const std::vector<Draw> seed_minus_911 = {
    {0.495192677f, 0x3EFD89E5, 112581362},
    {0.858037233f, 0x3F5BA854, 221858127},
    {0.00943030883f, 0x3C1A8195, 737929297},
    {0.823529005f, 0x3F52D2CC, 659633254},
    {0.052424781f, 0x3D56BB5E, 1145514164},
};

void expect_sequence(int32_t &seed, const std::vector<Draw> &expected)
{
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "draw " << i + 1);
        const float r = ran1(&seed);
        EXPECT_EQ(bits(r), expected[i].value_bits);
        EXPECT_EQ(seed, expected[i].seed_after);
    }
}

}  // namespace

// The published nine-digit decimals and the bit patterns name the same floats.
TEST(RandomReference, DecimalsAndBitPatternsAgree)
{
    for (const auto *table : {&seed_minus_1, &seed_minus_911})
        for (const Draw &d : *table)
            EXPECT_EQ(bits(d.value), d.value_bits) << d.value;
}

TEST_F(RandomTest, Ran1ReferenceSequences)
{
    struct Case {
        int32_t seed;
        const std::vector<Draw> *expected;
    };
    for (const Case &c : {Case{-1, &seed_minus_1}, Case{-911, &seed_minus_911}}) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        restart_random_module();
        int32_t seed = c.seed;
        expect_sequence(seed, *c.expected);
    }
}

// The first call of a process always fills the table; 0, positive values and
// the unnegatable INT32_MIN seed with 1, which is the seed -1 sequence.
TEST_F(RandomTest, Ran1FirstCallWithoutNegativeSeedGivesSeedMinusOneSequence)
{
    for (int32_t first : {0, 1, 12345, 2147483646, std::numeric_limits<int32_t>::min()}) {
        SCOPED_TRACE(testing::Message() << "first seed word " << first);
        restart_random_module();
        int32_t seed = first;
        expect_sequence(seed, seed_minus_1);
    }
}

// A later call with seed word 0 or INT32_MIN refills the filled table from 1.
TEST_F(RandomTest, Ran1ZeroOrMostNegativeSeedRefillsFilledTableFromOne)
{
    for (int32_t reseed : {0, std::numeric_limits<int32_t>::min()}) {
        SCOPED_TRACE(testing::Message() << "re-seed word " << reseed);
        restart_random_module();
        int32_t other = -911;
        ran1(&other);
        ran1(&other);
        int32_t seed = reseed;
        expect_sequence(seed, seed_minus_1);
    }
}

// B's negative seed word refills the one table, and
// A (positive seed word, no re-initialisation) then receives B's entries.
TEST_F(RandomTest, Ran1StreamsShareOneTable)
{
    int32_t a = -911;
    int32_t b = -1;
    EXPECT_EQ(bits(ran1(&a)), bits(0.495192677f));
    EXPECT_EQ(bits(ran1(&a)), bits(0.858037233f));
    EXPECT_EQ(bits(ran1(&b)), bits(0.415999353f));
    EXPECT_EQ(bits(ran1(&a)), bits(0.091964893f));
    EXPECT_EQ(bits(ran1(&a)), bits(0.75641048f));
    // A's own seed word still advanced by its own steps.
    EXPECT_EQ(a, ran1_step(ran1_step(221858127)));
}

TEST(RandomStep, MatchesModularMultiplication)
{
    const std::vector<int32_t> cases = {
        1, 2, 16807, 127772, 127773, 127774, 1043618065, 1073741823, 1073741824,
        2147480811, 2147483646, 530511967, 112581362,
    };
    for (int32_t s : cases)
        EXPECT_EQ(ran1_step(s), static_cast<int32_t>(int64_t{16807} * s % 2147483647)) << s;
    for (int64_t s = 1; s < 2147483647; s += 9973)
        ASSERT_EQ(ran1_step(static_cast<int32_t>(s)),
                  static_cast<int32_t>(int64_t{16807} * s % 2147483647)) << s;
}

TEST(RandomStep, OutOfDomainValuesStepToZero)
{
    EXPECT_EQ(ran1_step(2147483647), 0);
    EXPECT_EQ(ran1_step(0), 0);
}

TEST(RandomValue, Extremes)
{
    struct Case {
        int32_t table_value;
        uint32_t expected_bits;
    };
    const std::vector<Case> cases = {
        {1, smallest_bits},            // 2^-31, never 0
        {2, 0x30800000},               // 2^-30
        {2147483327, 0x3F7FFFFD},      // 0.9999998211860657, below the clamp
        {2147483328, clamp_bits},      // first clamped table value
        {2147483583, clamp_bits},      // the one value where double and exact routes differ
        {2147483646, clamp_bits},      // largest table value: never 1
    };
    for (const Case &c : cases)
        EXPECT_EQ(bits(ran1_value(c.table_value)), c.expected_bits) << c.table_value;
    EXPECT_EQ(bits(ran1_value(1)), bits(std::ldexp(1.0f, -31)));
    EXPECT_EQ(bits(ran1_value(2147483646)), bits(1.0f - std::ldexp(1.0f, -23)));
}

TEST(RandomValue, EveryTableValueFrom2147483328YieldsTheClampValue)
{
    for (int32_t v = 2147483328; v <= 2147483646; ++v)
        ASSERT_EQ(bits(ran1_value(v)), clamp_bits) << v;
}

// Step 5: iy * scale taken exactly and rounded once to single precision.  The
// long double product is exact (31 bits times the 32 significant bits of
// 2^-31 * (1 + 2^-31)), so it is the reference.
TEST(RandomValue, IsTheExactProductRoundedOnceThenClamped)
{
    const long double exact_scale = 0x1.00000002p-31L;
    auto reference = [&](int32_t v) {
        const float rounded = static_cast<float>(static_cast<long double>(v) * exact_scale);
        return bits(rounded) > clamp_bits ? clamp_bits : bits(rounded);
    };
    for (int32_t v = 1; v <= 1 << 16; ++v)
        ASSERT_EQ(bits(ran1_value(v)), reference(v)) << v;
    for (int64_t v = 1; v <= 2147483646; v += 1021)
        ASSERT_EQ(bits(ran1_value(static_cast<int32_t>(v))), reference(static_cast<int32_t>(v))) << v;
    for (int32_t v = 2147483646 - (1 << 16); v <= 2147483646; ++v)
        ASSERT_EQ(bits(ran1_value(v)), reference(v)) << v;
}

// Single-precision scaling ((float)iy * (float)scale) would change about one
// table value in seventy-five; ran1_value must not be computed that way.
// (Below 2^24 both routes agree, so the sample spans the whole range.)
TEST(RandomValue, SinglePrecisionScalingWouldDiffer)
{
    const float single_scale = static_cast<float>(0x1.00000002p-31);
    int samples = 0;
    int differences = 0;
    for (int64_t v = 1; v <= 2147483646; v += 21473) {
        const volatile float single_v = static_cast<float>(v);
        const float single_product = single_v * single_scale;
        ++samples;
        if (bits(single_product) != bits(ran1_value(static_cast<int32_t>(v))))
            ++differences;
    }
    EXPECT_GT(differences, samples / 100);
    EXPECT_LT(differences, samples / 50);
}

TEST_F(RandomTest, Ran1ValuesStayStrictlyBetweenZeroAndOne)
{
    int32_t seed = -911;
    for (int i = 0; i < 200000; ++i) {
        const float r = ran1(&seed);
        ASSERT_GE(bits(r), smallest_bits);
        ASSERT_LE(bits(r), clamp_bits);
        ASSERT_GE(seed, 1);
        ASSERT_LE(seed, 2147483646);
    }
}

// Left to the implementer: the out-of-domain seed words are stepped without
// undefined behaviour (the sanitizer build checks that) to a seed word of 0,
// from which the next call re-seeds with 1.
TEST_F(RandomTest, Ran1OutOfDomainSeedWordsAreHarmless)
{
    int32_t seed = -2147483647;  // seeds with 2147483647: all-zero table
    EXPECT_EQ(bits(ran1(&seed)), 0u);
    EXPECT_EQ(seed, 0);
    expect_sequence(seed, seed_minus_1);

    restart_random_module();
    int32_t other = -911;
    ran1(&other);
    int32_t positive = 2147483647;  // stepped on the filled table
    const float r = ran1(&positive);
    EXPECT_EQ(positive, 0);
    EXPECT_GE(bits(r), smallest_bits);
    EXPECT_LE(bits(r), clamp_bits);
    expect_sequence(positive, seed_minus_1);
}

TEST_F(RandomTest, RrandomReferenceSequence)
{
    for (int expected : {4, 1, 8, 5})
        EXPECT_EQ(rrandom(10), expected);
}

TEST_F(RandomTest, RrandomOfZeroReturnsZeroAndConsumesOneUniform)
{
    EXPECT_EQ(rrandom(0), 0);
    for (int expected : {1, 8, 5})  // uniforms 2..4 of the seed -1 sequence
        EXPECT_EQ(rrandom(10), expected);
}

// rrandom's first call finds its seed word at -1 and refills the shared table,
// whatever another stream built before.
TEST_F(RandomTest, RrandomFirstCallRefillsTheSharedTable)
{
    int32_t other = -911;
    ran1(&other);
    ran1(&other);
    for (int expected : {4, 1, 8, 5})
        EXPECT_EQ(rrandom(10), expected);
}

TEST(RandomRound, Cases)
{
    struct Case {
        int imax;
        float r;
        int expected;
    };
    const float just_above_half = std::nextafter(0.5f, 1.0f);
    const std::vector<Case> cases = {
        {1, 0.5f, 0},                  // a fraction of exactly 0.5 is not rounded up
        {1, just_above_half, 1},
        {1, std::nextafter(0.5f, 0.0f), 0},
        {10, 0.415999353f, 4},
        {10, 0.091964893f, 1},
        {10, 0.75641048f, 8},
        {10, 0.52970022f, 5},
        {10, 0.25f, 2},                // 2.5: exactly half, stays 2
        {10, 0.55f, 6},                // 5.50000012: a float product would round to 5.5 and give 5
        {0, 0.99999988f, 0},
        {0, std::ldexp(1.0f, -31), 0},
        {5, std::ldexp(1.0f, -31), 0},
        {5, 0.99999988f, 5},
        {-10, 0.75f, -7},              // negative: -7.5 truncates to -7, never rounds
        {-10, 0.99999988f, -9},
        {-1, 0.99999988f, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rrandom_round(c.imax, c.r), c.expected) << c.imax << " * " << c.r;
}

// The product imax * r is exact for every int imax.  Build a case whose exact
// fraction is 0.5 + 2^-24 with a product in [2^30, 2^31): a double product
// (22 fraction bits there) would round the fraction to exactly 0.5.
TEST(RandomRound, ProductIsExactForLargeImax)
{
    bool found = false;
    for (int64_t imax = 2147483647; imax > 2147483647 - 64 && !found; imax -= 2) {
        // m = (2^23 + 1) / imax modulo 2^24 (imax is odd, so invertible).
        uint32_t inverse = 1;
        for (int i = 0; i < 5; ++i)  // Newton: doubles the correct low bits
            inverse *= 2 - static_cast<uint32_t>(imax) * inverse;
        const uint32_t m = ((0x800001u * inverse) & 0xFFFFFFu);
        if (m < 0x800000u)
            continue;  // want r = m * 2^-24 in [0.5, 1): product >= 2^30
        found = true;
        const float r = std::ldexp(static_cast<float>(m), -24);
        const int64_t whole = (imax * m) >> 24;
        ASSERT_EQ((imax * m) & 0xFFFFFF, 0x800001);
        const double double_product = static_cast<double>(imax) * static_cast<double>(r);
        ASSERT_EQ(double_product - std::trunc(double_product), 0.5);  // the double route rounds
        EXPECT_EQ(rrandom_round(static_cast<int>(imax), r), whole + 1) << imax << " * " << r;
    }
    EXPECT_TRUE(found);
}

TEST_F(RandomTest, ShuffleOfNothingDrawsNothing)
{
    shuffle(nullptr, 0);
    shuffle(nullptr, -3);
    EXPECT_EQ(rrandom(10), 4);  // still the first uniform of the stream
}

TEST_F(RandomTest, ShuffleOfOneDrawsOnceAndKeepsTheArray)
{
    int value = 42;
    int *array[1] = {&value};
    shuffle(array, 1);
    EXPECT_EQ(array[0], &value);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(rrandom(10), 1);  // the second uniform
}

// Partners come from the whole range 0..idim-1.  With idim 3 the partners are
// rrandom(2) of the seed -1 uniforms: 0.832 -> 1, 0.184 -> 0, 1.513 -> 2.
// num 2 <-> 1: [a,c,b]; num 1 <-> 0: [c,a,b]; num 0 <-> 2: [b,a,c].  The last
// swap (position 0 with 2) is impossible in a Fisher-Yates shuffle.
TEST_F(RandomTest, ShuffleDrawsPartnersFromTheWholeRange)
{
    int values[3] = {10, 11, 12};
    int *array[3] = {&values[0], &values[1], &values[2]};
    shuffle(array, 3);
    EXPECT_EQ(array[0], &values[1]);
    EXPECT_EQ(array[1], &values[0]);
    EXPECT_EQ(array[2], &values[2]);
    EXPECT_EQ(values[0], 10);
    EXPECT_EQ(values[1], 11);
    EXPECT_EQ(values[2], 12);
}

// A longer shuffle against a model built from the recorded uniforms.
TEST_F(RandomTest, ShuffleFollowsTheModel)
{
    constexpr int n = 17;
    std::vector<float> uniforms;
    int32_t seed = -1;
    for (int i = 0; i < n + 1; ++i)
        uniforms.push_back(ran1(&seed));
    restart_random_module();

    int values[n];
    int *array[n];
    std::vector<int> model(n);
    for (int i = 0; i < n; ++i) {
        values[i] = 100 + i;
        array[i] = &values[i];
        model[i] = i;
    }
    shuffle(array, n);
    for (int num = n - 1, k = 0; num >= 0; --num, ++k)
        std::swap(model[num], model[rrandom_round(n - 1, uniforms[k])]);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(array[i], &values[model[i]]) << i;
        EXPECT_EQ(values[i], 100 + i);
    }
    EXPECT_EQ(rrandom(1000000), rrandom_round(1000000, uniforms[n]));  // exactly n draws
}
