// Rendering the grid: the colour table, the fast painting against a plain
// pixel-by-pixel painting, and the written summary image decoded pixel by
// pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include <gd.h>

#include "fixture_maps.h"
#include "image_bytes.h"
#include "program_run.h"
#include "ranged_arrays.h"
#include "summary_grid.h"
#include "summary_image.h"
#include "summary_margins.h"

using namespace seedbank;
using namespace seedbank::summarize;

// Found by argument-dependent lookup from within the test macros.
namespace seedbank::summarize {

// Compares the three channels only, so a colour from the painted image and one from the decoded
// file match whatever palette index holds them.
bool operator==(const rgb &a, const rgb &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Lets failure messages show a colour as its three channel values.
std::ostream &operator<<(std::ostream &out, const rgb &c)
{
    return out << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

}  // namespace seedbank::summarize

namespace {

constexpr rgb white{255, 255, 255};
constexpr rgb black{0, 0, 0};

using image_ptr = gd_image;

// A grid like the programs hand over: stripes, data values up to
// `largest_data`, a few bars of various lengths, corner 0.
void fill_grid(unsigned char **field, int largest_data)
{
    clear_field(field);
    draw_background_stripes(field);
    // A fixed linear congruential seed makes the same grid on every run, so both paintings and the
    // decoded file see identical cells.
    unsigned state = 12345;
    for (int x = 1; x <= data_side; ++x)
        for (int y = 1; y <= data_side; ++y) {
            state = state * 1103515245u + 12345u;
            // The upper bits of the state, reduced modulo largest_data + 1, give values
            // 0..largest_data.
            field[x][y] = static_cast<unsigned char>((state >> 16) % (largest_data + 1));
        }
    // Row bars go on every seventh row and column bars (next loop) on every eleventh column, with
    // lengths spread over 0..longest_bar; bar cells hold 255.
    for (int y = 1; y <= data_side; y += 7)
        for (int x = data_side + 1; x <= data_side + (y * 37) % (longest_bar + 1); ++x)
            field[x][y] = 255;
    for (int x = 1; x <= data_side; x += 11)
        for (int y = data_side + 1; y <= data_side + (x * 53) % (longest_bar + 1); ++y)
            field[x][y] = 255;
}

// The colour cell [x][y] of the grid shows in the painted image.
rgb expected_colour(unsigned char **field, int x, int y, colour_ramp ramp, int step)
{
    // Data cells are capped at 153 and multiplied by the step; margin cells use their value as the
    // position itself. For example, margin value 204 gives grey 149, and data value 200 at step 1
    // gives ramp entry 153.
    int v = field[x][y];
    int position;
    if (x <= 5000 && y <= 5000)
        position = (v > 152 ? 153 : v) * step;
    else if (x <= 5000 || y <= 5000)
        position = v;
    else
        return white;  // the corner is never painted
    if (position == 0)
        return white;
    if (position <= 153)
        return ramp_colour(ramp, position);
    if (position == 255)
        return black;
    // Positions 154..254 are greys of position minus 55, so stripe values 154..253 show as greys
    // 99..198.
    return {position - 55, position - 55, position - 55};
}

// Turns the file's palette index into its colour, so checks compare colours rather than indices.
rgb colour_at(const decoded_image &image, int x, int y)
{
    int index = image.at(x, y);
    return {image.red[index], image.green[index], image.blue[index]};
}

// Output rows and columns 0, 500, 501 and 599 carry the frame; 500 and 501 would otherwise show
// cells 5000 and 5010, the data edge and a margin cell.
bool on_frame(int i)
{
    return i == 0 || i == 500 || i == 501 || i == 599;
}

}  // namespace

// allocate_pallet allocates 255 colours: white at index 0, greys for entries 155..254 at indices
// 1..100, black at 101, then ramp entries 1..153 at 102..254. pallet maps each entry to its index.
TEST(SummaryImage, ColourTableInAllocationOrder)
{
    struct ramp_case {
        colour_ramp ramp;
        rgb first, last;
    };
    const ramp_case cases[] = {{colour_ramp::green, {199, 254, 199}, {47, 102, 47}},
                               {colour_ramp::red_blue, {1, 0, 153}, {153, 0, 1}}};
    for (const ramp_case &c : cases) {
        image_ptr image(gdImageCreate(10, 10));
        unsigned char pallet[256];
        allocate_pallet(image.get(), pallet, c.ramp);

        EXPECT_EQ(gdImageColorsTotal(image.get()), 255);
        auto colour_of = [&](int entry) {
            int index = pallet[entry];
            return rgb{gdImageRed(image.get(), index), gdImageGreen(image.get(), index),
                       gdImageBlue(image.get(), index)};
        };
        EXPECT_EQ(pallet[0], 0);
        EXPECT_EQ(colour_of(0), white);
        for (int i = 155; i <= 254; ++i) {
            EXPECT_EQ(pallet[i], i - 154);
            EXPECT_EQ(colour_of(i), (rgb{i - 55, i - 55, i - 55}));
        }
        EXPECT_EQ(pallet[255], 101);
        EXPECT_EQ(colour_of(255), black);
        for (int i = 1; i <= 153; ++i)
            EXPECT_EQ(pallet[i], 101 + i);
        EXPECT_EQ(colour_of(1), c.first);
        EXPECT_EQ(colour_of(153), c.last);
        EXPECT_EQ(colour_of(76), ramp_colour(c.ramp, 76));
        EXPECT_LE(pallet[154], 254) << "entry 154 names an allocated colour";
    }
}

// The value is capped at 153, multiplied by the step and capped again at 153: 52 at step 2 gives
// 104, and 2 at step 153 gives 306 and so 153.
TEST(SummaryImage, DataValueLooksUpSteppedPosition)
{
    struct position_case {
        int value, step, position;
    };
    const position_case cases[] = {
        {0, 1, 0},
        {1, 1, 1},
        {152, 1, 152},
        {153, 1, 153},
        {255, 1, 153},
        {0, 153, 0},
        {1, 3, 3},
        {51, 3, 153},
        {1, 76, 76},
        {2, 76, 152},
        {1, 153, 153},
        {52, 2, 104},
        // A step too large for the data stays on the ramp's last entry.
        {2, 153, 153},
        {255, 153, 153},
    };
    for (const position_case &c : cases)
        EXPECT_EQ(data_pallet_position(c.value, c.step), c.position) << c.value << " with step " << c.step;
}

TEST(SummaryImage, FastPaintingGivesTheSameImageAsLibraryCalls)
{
    struct paint_case {
        colour_ramp ramp;
        int step, largest_data;
    };
    // Green at step 1 uses every value 0..255; red-blue at step 3 stops at 51 because 51 * 3 = 153
    // is the ramp's last entry.
    const paint_case cases[] = {{colour_ramp::green, 1, 255}, {colour_ramp::red_blue, 3, 51}};
    for (const paint_case &c : cases) {
        SCOPED_TRACE("step " + std::to_string(c.step));
        field_grid g;
        fill_grid(g.field, c.largest_data);
        image_ptr fast(gdImageCreate(6000, 6000));
        image_ptr plain(gdImageCreate(6000, 6000));
        allocate_pallet(fast.get(), g.pallet, c.ramp);
        allocate_pallet(plain.get(), g.pallet, c.ramp);

        paint_summary(fast.get(), g.field, g.pallet, c.step);
        paint_summary_by_pixel(plain.get(), g.field, g.pallet, c.step);

        // Differing pixels are counted, not asserted one by one, so a mismatch over 36 million
        // pixels gives a single failure.
        long differing = 0;
        for (int y = 0; y < 6000; ++y)
            for (int x = 0; x < 6000; ++x)
                differing += gdImageGetPixel(fast.get(), x, y) != gdImageGetPixel(plain.get(), x, y);
        EXPECT_EQ(differing, 0);
        image_ptr fast_out = std::move(shrink_and_frame(fast.get()).value());
        image_ptr plain_out = std::move(shrink_and_frame(plain.get()).value());
        // The shrunk and framed results must also encode to identical PNG bytes.
        EXPECT_TRUE(png_bytes(fast_out.get()) == png_bytes(plain_out.get())) << "written files differ";
    }
}

TEST(SummaryImage, WrittenImageShowsEveryTenthCellFramed)
{
    struct render_case {
        colour_ramp ramp;
        int step, largest_data;
    };
    const render_case cases[] = {{colour_ramp::green, 1, 255}, {colour_ramp::red_blue, 3, 51}};
    for (const render_case &c : cases) {
        SCOPED_TRACE("step " + std::to_string(c.step));
        field_grid g;
        fill_grid(g.field, c.largest_data);
        // Fixed cells for the spot checks below.
        g.field[100][100] = static_cast<unsigned char>(c.largest_data);
        g.field[110][100] = 0;
        g.field[120][100] = 1;
        // Row 200 of the right margin holds its stripe values 153 + (x - 5000) / 10, then cells
        // 5001..5500 become a bar of 500.
        for (int x = 5001; x <= 6000; ++x)
            g.field[x][200] = static_cast<unsigned char>(153 + (x - 5000) / 10);
        for (int x = 5001; x <= 5500; ++x)
            g.field[x][200] = 255;
        scratch_directory dir;
        std::string name = dir / "summary.png";

        ASSERT_TRUE(make_summary_image(name, g.field, g.pallet, c.step, c.ramp).ok());

        decoded_image out = decode_png_file(name);
        ASSERT_FALSE(out.true_colour);
        ASSERT_EQ(out.width, 600);
        ASSERT_EQ(out.height, 600);
        // Output pixel (d, e) shows grid cell [10d][10e]; frame lines are
        // black in the file's own palette and the corner is white.
        long wrong = 0;
        // Output pixel (d, e) samples cell [10d][10e]; row and column 0 are always frame, so cell
        // index 0 is never looked up.
        for (int e = 0; e < 600; ++e)
            for (int d = 0; d < 600; ++d) {
                rgb expected =
                    on_frame(d) || on_frame(e) ? black : expected_colour(g.field, 10 * d, 10 * e, c.ramp, c.step);
                // Only the first five wrong pixels are reported; the count keeps going so the
                // final check sees them all.
                if (!(colour_at(out, d, e) == expected) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << d << ", " << e << ") is " << colour_at(out, d, e) << ", expected "
                                  << expected;
            }
        EXPECT_EQ(wrong, 0);

        // The fullest cell maps to ramp entry 153 in both cases: 255 is capped to 153 at step 1,
        // and 51 * 3 = 153 at step 3.
        EXPECT_EQ(colour_at(out, 10, 10), ramp_colour(c.ramp, 153)) << "fullest data cell";
        EXPECT_EQ(colour_at(out, 11, 10), white) << "empty data cell";
        EXPECT_EQ(colour_at(out, 12, 10), ramp_colour(c.ramp, c.step)) << "data value 1";
        EXPECT_EQ(colour_at(out, 550, 20), black) << "end of a bar of 500";
        // Cell [5510][200] keeps stripe value 153 + 510 / 10 = 204, which shows as grey 204 - 55 =
        // 149.
        EXPECT_EQ(colour_at(out, 551, 20), (rgb{149, 149, 149})) << "stripe 204 after the bar";
        EXPECT_EQ(colour_at(out, 502, 20), black) << "start of the bar";
        // Output (550, 550) samples cell [5500][5500], in the unpainted corner.
        EXPECT_EQ(colour_at(out, 550, 550), white) << "corner";
    }
}
