// Reading a seedling list: bounded lines, and the cell each line names.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "seedling_reader.h"

using namespace seedbank;

namespace {

// Every line of `text` as read_line gives it, then what ended the reading.
std::pair<std::vector<std::string>, line_read> lines_of(std::string text)
{
    // The string is this function's own copy, so the buffer fmemopen reads from outlives the
    // stream; exactly text.size() bytes are readable, so an empty text is at end of file at once.
    FILE *file = fmemopen(text.data(), text.size(), "r");
    std::vector<std::string> lines;
    std::string line;
    line_read read;
    // Reading stops at the first result other than line_read::line, and that result is returned
    // with the lines before it; after too_long nothing more is read.
    while ((read = read_line(file, line)) == line_read::line)
        lines.push_back(line);
    std::fclose(file);
    return {lines, read};
}

TEST(SeedlingListLines, AreReadWithOrWithoutTheLastLineFeed)
{
    using lines = std::vector<std::string>;
    EXPECT_EQ(lines_of("1 2\n3 4\n"), std::make_pair(lines{"1 2", "3 4"}, line_read::end));
    EXPECT_EQ(lines_of("1 2\n3 4"), std::make_pair(lines{"1 2", "3 4"}, line_read::end));
    // Two line feeds give two empty lines, not a third empty one after the last feed.
    EXPECT_EQ(lines_of("\n\n"), std::make_pair(lines{"", ""}, line_read::end));
    EXPECT_EQ(lines_of(""), std::make_pair(lines{}, line_read::end));
}

// A line at the bound is read; one byte more is refused, also when the
// list has no line feed at all.
TEST(SeedlingListLines, RefusesALineBeyondTheBound)
{
    const std::string longest(longest_seedling_line, ' ');
    const auto [kept, kept_end] = lines_of(longest + "\n");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].size(), longest_seedling_line);
    EXPECT_EQ(kept_end, line_read::end);
    // A good first line does not save the list: a line one byte over the bound still ends the
    // reading with too_long.
    EXPECT_EQ(lines_of("1 2\n" + longest + " \n").second, line_read::too_long);
    EXPECT_EQ(lines_of(std::string(3 * longest_seedling_line, '7')).second, line_read::too_long);
}

// An x of 0 marks a line that must be refused; 0 can serve as the marker because a 0 coordinate is
// itself refused, as the zero case shows.
struct line_case {
    const char *name;
    std::string line;
    int x, y;  // 0: refused
};

// Lets gtest show a case by its name instead of its raw contents.
void PrintTo(const line_case &c, std::ostream *out)
{
    *out << c.name;
}

class SeedlingLine : public testing::TestWithParam<line_case> {};

TEST_P(SeedlingLine, IsReadOrRefused)
{
    const line_case &c = GetParam();
    const auto seedling = parse_seedling_line(c.line);
    if (c.x == 0) {
        ASSERT_FALSE(seedling);
        EXPECT_EQ(seedling.error().what, failure::kind::seedling_list);
        EXPECT_FALSE(seedling.error().reason.empty());
        return;
    }
    // The reason is streamed only when the assertion fails, so error() is reached only for a
    // refused line.
    ASSERT_TRUE(seedling) << seedling.error().reason;
    EXPECT_EQ(seedling.value().x, c.x);
    EXPECT_EQ(seedling.value().y, c.y);
}

// Coordinates from 1 to 5000 pass, with blanks or tabs around and between them; a sign, a comma, a
// third number, or a value past 5000 or past the range of int is refused.
INSTANTIATE_TEST_SUITE_P(
    Lines, SeedlingLine,
    testing::Values(line_case{"padded", "  7     9", 7, 9}, line_case{"four_digits", "4711    12", 4711, 12},
                    line_case{"floor_seedling", "100   100", 100, 100}, line_case{"tab", "1\t2", 1, 2},
                    line_case{"field_corner", " 5000 5000 ", 5000, 5000}, line_case{"empty", "", 0, 0},
                    line_case{"one_number", "7", 0, 0}, line_case{"three_numbers", "7 9 3", 0, 0},
                    line_case{"text", "x 5", 0, 0}, line_case{"zero", "0 5", 0, 0},
                    line_case{"beyond_the_field", "5001 1", 0, 0}, line_case{"negative", "-3 4", 0, 0},
                    line_case{"comma", "7,9", 0, 0}, line_case{"plus_sign", "+7 9", 0, 0},
                    line_case{"huge", "12345678901 1", 0, 0}, line_case{"glued", "79", 0, 0}),
    [](const testing::TestParamInfo<line_case> &instance) { return std::string(instance.param.name); });

}  // namespace
