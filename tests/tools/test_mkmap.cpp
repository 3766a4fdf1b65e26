// The seed-map maker: the patterns it draws, its determinism, its refusals.
#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_maps.h"
#include "program_run.h"
#include "refusal_cases.h"

namespace {

// Runs the maker with the scratch directory as its working directory, so the relative file name in
// arguments[0] is written inside dir. It expects exit status 0 with nothing on stdout or stderr,
// then decodes that file. Every caller must therefore put the output file name first.
decoded_image make(const scratch_directory &dir, const std::vector<std::string> &arguments)
{
    program_result run = run_program(MKMAP_EXE, arguments, dir.path());
    // Streams stderr after a failing status, so the maker's own complaint appears in the test log.
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    return decode_png_file(dir / arguments[0]);
}

// One drawing case. `what` is the label, `arguments` is the whole command line, and `count` gives
// the palette index expected at pixel (x, y).
struct pattern_case {
    const char *what;
    std::vector<std::string> arguments;
    std::function<int(int, int)> count;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label for a
// parameter, instead of a byte dump of the struct.
void PrintTo(const pattern_case &c, std::ostream *out)
{
    *out << c.what;
}

class MkmapPattern : public ::testing::TestWithParam<pattern_case> {};

TEST_P(MkmapPattern, WritesThePixelsAsCountsOnAFullGreyPalette)
{
    const pattern_case &c = GetParam();
    scratch_directory dir;
    decoded_image map = make(dir, c.arguments);
    ASSERT_FALSE(map.true_colour);
    // Words 1 and 2 are WIDTH and HEIGHT in every case, so the decoded size is checked against the
    // command line itself.
    ASSERT_EQ(map.width, std::stoi(c.arguments[1]));
    ASSERT_EQ(map.height, std::stoi(c.arguments[2]));
    // All 256 entries, so that no count is renumbered on writing.
    ASSERT_EQ(map.red.size(), 256u);
    // The palette must be the identity grey ramp, so that a pixel's index is its count and its
    // grey level both. A pixel holding 200 then indexes entry 200, which is (200, 200, 200).
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(map.red[i] == i && map.green[i] == i && map.blue[i] == i) << "palette entry " << i;
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x)
            ASSERT_EQ(map.at(x, y), c.count(x, y)) << "pixel (" << x << ", " << y << ")";
    // Only the output file may be left behind in the scratch directory, with no temporary or extra
    // files.
    EXPECT_EQ(snapshot(dir.path()).size(), 1u);
}

// The two random cases are deterministic despite the seed. With FRACTION 1 and MIN = MAX = 3,
// every pixel is 3. With FRACTION 0, none is occupied. Likewise, checker with MIN = MAX = 2 puts
// exactly 2 on each pixel of even x + y. In the several-cells case, (0, 0) is set to 9 and then to
// 17, and 17 must stand.
INSTANTIATE_TEST_SUITE_P(
    Patterns, MkmapPattern,
    ::testing::Values(
        pattern_case{"empty", {"e.png", "7", "5", "empty"}, [](int, int) { return 0; }},
        pattern_case{"one cell",
                     {"c.png", "7", "5", "cell", "6", "4", "200"},
                     [](int x, int y) { return x == 6 && y == 4 ? 200 : 0; }},
        pattern_case{"several cells, the last word for a pixel wins",
                     {"c.png", "7", "5", "cell", "0", "0", "9", "3", "1", "255", "0", "0", "17"},
                     [](int x, int y) { return x == 0 && y == 0   ? 17
                                               : x == 3 && y == 1 ? 255
                                                                  : 0; }},
        pattern_case{"constant 200", {"k.png", "3", "9", "constant", "200"}, [](int, int) { return 200; }},
        pattern_case{"constant 255", {"k.png", "9", "3", "constant", "255"}, [](int, int) { return 255; }},
        pattern_case{"random, every pixel occupied",
                     {"r.png", "6", "6", "random", "1", "3", "3", "5"},
                     [](int, int) { return 3; }},
        pattern_case{
            "random, none occupied", {"r.png", "6", "6", "random", "0", "1", "255", "5"}, [](int, int) { return 0; }},
        pattern_case{"checker, every other pixel", {"h.png", "7", "6", "checker", "2", "2", "5"}, [](int x, int y) {
                         // (0, 0) has x + y = 0, so the checker's occupied squares include the
                         // top-left pixel.
                         return (x + y) % 2 == 0 ? 2 : 0;
                     }}));

// Draws the same 60 x 50 checker twice and requires identical bytes. Of the 3000 pixels, the 1500
// of even parity are occupied, so each of the counts 1 to 3 expects about 500. The test only
// demands more than 1500 / 4 = 375 of each.
TEST(MkmapChecker, DrawsEveryCountOfItsRangeOnEveryOtherPixelFromItsSeedAlone)
{
    scratch_directory dir;
    decoded_image map = make(dir, {"a.png", "60", "50", "checker", "1", "3", "9"});
    make(dir, {"b.png", "60", "50", "checker", "1", "3", "9"});
    // Byte equality covers the whole PNG file, not just the decoded pixels.
    EXPECT_EQ(read_file(dir / "a.png"), read_file(dir / "b.png"));
    int seen[4] = {};
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            const int count = map.at(x, y);
            ASSERT_EQ(count == 0, (x + y) % 2 != 0) << "pixel (" << x << ", " << y << ")";
            ASSERT_LE(count, 3);
            // The ASSERT_LE above ends the test before a count over 3 could index past seen[3].
            ++seen[count];
        }
    for (int count = 1; count <= 3; ++count)
        EXPECT_GT(seen[count], 1500 / 4) << count;
}

TEST(MkmapRandom, DrawsOccupancyAndCountsFromItsSeedAlone)
{
    scratch_directory dir;
    // The word order is WIDTH HEIGHT PATTERN FRACTION MIN MAX, with the file name before these and
    // the seed appended last.
    const std::vector<std::string> common = {"100", "80", "random", "0.25", "1", "3"};
    auto arguments = [&](const std::string &file, const std::string &seed) {
        std::vector<std::string> words = {file};
        words.insert(words.end(), common.begin(), common.end());
        words.push_back(seed);
        return words;
    };
    decoded_image map = make(dir, arguments("a.png", "42"));
    make(dir, arguments("b.png", "42"));
    // Seed 43 must give a different file than seed 42, so the seed really drives the draw.
    make(dir, arguments("c.png", "43"));
    EXPECT_EQ(read_file(dir / "a.png"), read_file(dir / "b.png"));
    EXPECT_NE(read_file(dir / "a.png"), read_file(dir / "c.png"));

    long occupied = 0;
    int seen[4] = {};
    for (unsigned char count : map.index) {
        ASSERT_LE(count, 3);
        ++seen[count];
        occupied += count != 0;
    }
    // A quarter of 8000 pixels, each of the counts 1, 2 and 3 about a third.
    EXPECT_GT(occupied, 1800);
    // The occupied count is binomial, with deviation sqrt(8000 * 0.25 * 0.75) ≈ 38.7. The window
    // of ±200 around 2000 is therefore about five deviations.
    EXPECT_LT(occupied, 2200);
    for (int count = 1; count <= 3; ++count) {
        // Each count expects occupied / 3, about 667. It must lie between occupied / 4 (about 500)
        // and occupied / 2 (about 1000).
        EXPECT_GT(seen[count], occupied / 4) << count;
        EXPECT_LT(seen[count], occupied / 2) << count;
    }
}

// What an empty command line prints: the usage alone.
const std::string &usage_alone()
{
    // The maker is run with no arguments only once, on first use. The static local keeps its
    // stderr for every later caller, and the scratch directory is removed when the lambda returns.
    static const std::string err = [] {
        scratch_directory dir;
        return run_program(MKMAP_EXE, {}, dir.path()).err;
    }();
    return err;
}

class MkmapRefusal : public ::testing::TestWithParam<refusal_case> {};

TEST(MkmapUsage, StartsWithTheSynopsis)
{
    // rfind with start position 0 can only match at position 0, so this is a starts-with test on
    // the usage text.
    EXPECT_EQ(usage_alone().rfind("usage: mkmap FILE WIDTH HEIGHT PATTERN\n", 0), 0u) << usage_alone();
}

TEST_P(MkmapRefusal, WritesNothing)
{
    scratch_directory dir;
    // The expected message and the shared usage text are both handed to expect_refused, which
    // checks the run in an empty scratch directory.
    expect_refused(MKMAP_EXE, GetParam(), usage_alone(), dir.path());
}

// Range messages carry the bounds actually in force. MAX's lower bound is the MIN given (3 or 4),
// and X and Y run from 0 to the size minus one (0 to 4 here). In "a later cell refused", the first
// cell is valid, yet the bad Y of the second still refuses the whole run.
INSTANTIATE_TEST_SUITE_P(
    Arguments, MkmapRefusal,
    ::testing::Values(refusal_case{"no arguments", {}, "", true},
                      refusal_case{"unknown pattern", {"m.png", "5", "5", "full"}, "", true},
                      refusal_case{"empty with a value", {"m.png", "5", "5", "empty", "3"}, "", true},
                      refusal_case{"cell without its count", {"m.png", "5", "5", "cell", "1", "1"}, "", true},
                      refusal_case{"random without a seed", {"m.png", "5", "5", "random", "0.5", "1", "3"}, "", true},
                      refusal_case{"checker without a seed", {"m.png", "5", "5", "checker", "1", "3"}, "", true},
                      refusal_case{"checker with MAX below MIN",
                                   {"m.png", "5", "5", "checker", "3", "1", "7"},
                                   "mkmap: MAX (at least MIN) must be an integer from 3 to 255, not '1'", false},
                      refusal_case{"width 0",
                                   {"m.png", "0", "5", "empty"},
                                   "mkmap: WIDTH must be an integer from 1 to 16384, not '0'", false},
                      refusal_case{"height beyond the largest map",
                                   {"m.png", "5", "16385", "empty"},
                                   "mkmap: HEIGHT must be an integer from 1 to 16384, not '16385'", false},
                      refusal_case{"width not a number",
                                   {"m.png", "5x", "5", "empty"},
                                   "mkmap: WIDTH must be an integer from 1 to 16384, not '5x'", false},
                      refusal_case{"cell outside the image",
                                   {"m.png", "5", "5", "cell", "5", "0", "1"},
                                   "mkmap: X must be an integer from 0 to 4, not '5'", false},
                      refusal_case{"a later cell refused",
                                   {"m.png", "5", "5", "cell", "1", "1", "9", "2", "5", "1"},
                                   "mkmap: Y must be an integer from 0 to 4, not '5'", false},
                      refusal_case{"count above 255",
                                   {"m.png", "5", "5", "cell", "1", "1", "256"},
                                   "mkmap: COUNT must be an integer from 0 to 255, not '256'", false},
                      refusal_case{"negative constant",
                                   {"m.png", "5", "5", "constant", "-1"},
                                   "mkmap: VALUE must be an integer from 0 to 255, not '-1'", false},
                      refusal_case{"fraction above 1",
                                   {"m.png", "5", "5", "random", "1.5", "1", "3", "7"},
                                   "mkmap: FRACTION must be a number from 0 to 1, not '1.5'", false},
                      refusal_case{"fraction not a number",
                                   {"m.png", "5", "5", "random", "nan", "1", "3", "7"},
                                   "mkmap: FRACTION must be a number from 0 to 1, not 'nan'", false},
                      refusal_case{"MIN above MAX",
                                   {"m.png", "5", "5", "random", "0.5", "4", "3", "7"},
                                   "mkmap: MAX (at least MIN) must be an integer from 4 to 255, not '3'", false},
                      refusal_case{"seed 0",
                                   {"m.png", "5", "5", "random", "0.5", "1", "3", "0"},
                                   "mkmap: SEED must be an integer from 1 to 2147483646, not '0'", false},
                      refusal_case{"--like of a missing map",
                                   {"--like", "none.png", "m.png", "5", "5", "empty"},
                                   "mkmap: none.png: No such file or directory", false},
                      refusal_case{"--like empty",
                                   {"--like=", "m.png", "5", "5", "empty"},
                                   "mkmap: --like needs a non-empty value", true},
                      refusal_case{"missing directory",
                                   {"nodir/m.png", "5", "5", "empty"},
                                   "mkmap: nodir/m.png: No such file or directory", false,
                                   "Can't open output file nodir/m.png\n"}));

}  // namespace
