// Numbers read from command-line words: what each reader accepts, and that
// a refused word gives back exactly the failure its caller described.
#include "number_words.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>

namespace {

using namespace seedbank;

// Every reader is handed this failure and must give it back unchanged when it refuses a word.
const failure refusal{failure::kind::usage, "", "the caller's message"};

// The fields are compared one by one: what, file and reason.
void expect_refusal(const failure &error)
{
    EXPECT_EQ(error.what, refusal.what);
    EXPECT_EQ(error.file, refusal.file);
    EXPECT_EQ(error.reason, refusal.reason);
}

// value is a double so one case type serves all three readers. Every value in the tables, up to
// 2147483646, is exactly representable, so the casts back to long and int32_t are exact.
struct word_case {
    const char *word;
    bool accepted;
    double value;  // when accepted
};

void PrintTo(const word_case &c, std::ostream *out)
{
    *out << "'" << c.word << "'";
}

// Whole numbers from -5 to 300.
class WholeNumber : public testing::TestWithParam<word_case> {};

// Both bounds are inclusive. Leading spaces and '+' are accepted, but anything after the digits is
// refused. "007" reads as 7, so a leading zero does not mean octal, and "0x10" is refused. The
// 20-digit word overflows long and is refused rather than clamped.
TEST_P(WholeNumber, IsReadWholeWithinItsRange)
{
    const word_case &c = GetParam();
    const outcome<long> number = whole_number(c.word, -5, 300, refusal);
    ASSERT_EQ(number.ok(), c.accepted);
    if (c.accepted)
        EXPECT_EQ(number.value(), static_cast<long>(c.value));
    else
        expect_refusal(number.error());
}

INSTANTIATE_TEST_SUITE_P(Words, WholeNumber,
                         testing::Values(word_case{"0", true, 0}, word_case{"300", true, 300},
                                         word_case{"-5", true, -5}, word_case{"+7", true, 7},
                                         word_case{" 12", true, 12}, word_case{"007", true, 7},
                                         word_case{"301", false, 0}, word_case{"-6", false, 0}, word_case{"", false, 0},
                                         word_case{" ", false, 0}, word_case{"12x", false, 0},
                                         word_case{"12 ", false, 0}, word_case{"1.5", false, 0},
                                         word_case{"0x10", false, 0}, word_case{"99999999999999999999", false, 0}));

// Decimal numbers from 0 to 1.
class DecimalNumber : public testing::TestWithParam<word_case> {};

// Exponent forms such as "2.5e-1" are read. nan and inf are refused. "1e-400" underflows a double
// and is refused even though it would round to 0, which lies inside the range. The exact EXPECT_EQ
// is safe because 0.25 and 0.5 are exact in binary.
TEST_P(DecimalNumber, IsReadWholeWithinItsRange)
{
    const word_case &c = GetParam();
    const outcome<double> number = decimal_number(c.word, 0.0, 1.0, refusal);
    ASSERT_EQ(number.ok(), c.accepted);
    if (c.accepted)
        EXPECT_EQ(number.value(), c.value);
    else
        expect_refusal(number.error());
}

INSTANTIATE_TEST_SUITE_P(Words, DecimalNumber,
                         testing::Values(word_case{"0", true, 0}, word_case{"1", true, 1},
                                         word_case{"0.25", true, 0.25}, word_case{"2.5e-1", true, 0.25},
                                         word_case{"+.5", true, 0.5}, word_case{" 0.5", true, 0.5},
                                         word_case{"1.5", false, 0}, word_case{"-0.1", false, 0},
                                         word_case{"nan", false, 0}, word_case{"inf", false, 0},
                                         word_case{"1e-400", false, 0}, word_case{"", false, 0},
                                         word_case{"0.5x", false, 0}, word_case{"0.5 ", false, 0}));

// The table relies on the default, which allows a leading space. With leading_space::refused a
// space is refused, yet a '+' sign is still accepted.
TEST(DecimalNumber, ALeadingSpaceIsRefusedWhenTheCallerSaysSo)
{
    EXPECT_TRUE(decimal_number(" 0.5", 0.0, 1.0, refusal, leading_space::allowed));
    const outcome<double> spaced = decimal_number(" 0.5", 0.0, 1.0, refusal, leading_space::refused);
    ASSERT_FALSE(spaced);
    expect_refusal(spaced.error());
    EXPECT_EQ(decimal_number("+0.5", 0.0, 1.0, refusal, leading_space::refused).value(), 0.5);
}

// Starting seeds: 1..2147483646, nothing before the digits but a minus sign,
// which no seed in range has.
class SeedNumber : public testing::TestWithParam<word_case> {};

TEST_P(SeedNumber, IsAWholeNumberFromOneToTheLargestSeed)
{
    const word_case &c = GetParam();
    const outcome<int32_t> seed = seed_number(c.word, refusal);
    ASSERT_EQ(seed.ok(), c.accepted);
    if (c.accepted)
        EXPECT_EQ(seed.value(), static_cast<int32_t>(c.value));
    else
        expect_refusal(seed.error());
}

// Unlike whole_number, a seed refuses "+5" and " 5", and 0 and 2147483647 fall outside
// 1..largest_seed.
INSTANTIATE_TEST_SUITE_P(Words, SeedNumber,
                         testing::Values(word_case{"1", true, 1}, word_case{"911", true, 911},
                                         word_case{"2147483646", true, 2147483646.0}, word_case{"0", false, 0},
                                         word_case{"2147483647", false, 0}, word_case{"-5", false, 0},
                                         word_case{"+5", false, 0}, word_case{" 5", false, 0},
                                         word_case{"2.5", false, 0}, word_case{"12x", false, 0},
                                         word_case{"", false, 0}));

// The second check pins largest_seed to INT32_MAX - 1, so 2147483646 is both the top of the range
// and a value int32_t can hold.
TEST(SeedNumber, TheLargestSeedIsTheGeneratorsLargest)
{
    EXPECT_EQ(largest_seed, 2147483646L);
    EXPECT_EQ(largest_seed, static_cast<long>(INT32_MAX) - 1);
}

}  // namespace
