// One seedling per line, "%3d   %3d\n".
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "seedling_list.h"

using namespace seedbank;

namespace {

// Returns exactly the bytes write_seedling prints for one seedling, so a missing or extra line
// feed fails the comparison.
std::string line_of(int x, int y)
{
    char *text = nullptr;
    std::size_t size = 0;
    FILE *memory = open_memstream(&text, &size);
    write_seedling(memory, x, y);
    // open_memstream sets text and size only on flush or close, so the stream is closed before
    // either is read.
    std::fclose(memory);
    std::string line(text, size);
    std::free(text);
    return line;
}

TEST(SeedlingList, LineFormat)
{
    struct {
        int x, y;
        const char *line;
    } cases[] = {
        {7, 42, "  7    42\n"},   {100, 100, "100   100\n"}, {4711, 12, "4711    12\n"},
        {5, 50, "  5    50\n"},   {4949, 4949, "4949   4949\n"}, {1, 4999, "  1   4999\n"},
    };
    // The widths are minimums: 4711 and 4949 keep all four digits and make the line wider.
    for (const auto &c : cases)
        EXPECT_EQ(line_of(c.x, c.y), c.line) << c.x << "," << c.y;
}

}  // namespace
