// Words of table lines, and class numbers.
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "table_words.h"

using seedbank::class_number;
using seedbank::table_words;

namespace {

// Tabs, spaces and carriage returns all split words, and leading or trailing blanks give no empty
// words; a line of blanks only gives none.
TEST(TableWords, BlanksOfAnyKindSeparateAndSurround)
{
    using words = std::vector<std::string_view>;
    EXPECT_EQ(table_words("1\t0.5"), (words{"1", "0.5"}));
    EXPECT_EQ(table_words("  7   9 \r"), (words{"7", "9"}));
    EXPECT_EQ(table_words(" \t\r"), words{});
    EXPECT_EQ(table_words(""), words{});
}

TEST(ClassNumber, PlainDigitsFrom0To255)
{
    // "0255" is refused though its value is 255, while "007" passes, so a word longer than three
    // characters never passes; signs, blanks and exponents never pass either.
    const struct {
        std::string_view word;
        std::optional<int> number;
    } cases[] = {{"0", 0},           {"007", 7},          {"255", 255},        {"256", std::nullopt},
                 {"0255", std::nullopt}, {"", std::nullopt}, {"+1", std::nullopt}, {"-0", std::nullopt},
                 {"1 ", std::nullopt},   {"1e2", std::nullopt}};
    for (const auto &c : cases)
        EXPECT_EQ(class_number(c.word), c.number) << "'" << c.word << "'";
}

}  // namespace
