// Tests of the seed-map reader: which PNG files are seed maps, which counts
// they read as, and how every refusal and failure is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "png_bytes.h"
#include "fixture_maps.h"
#include "program_run.h"
#include "seed_map.h"

using namespace seedbank;

namespace fs = std::filesystem;

namespace {

// Lets image_handle own a decoded gd image and free it through gdImageDestroy when the handle goes
// out of scope.
struct image_deleter {
    void operator()(gdImagePtr image) const { gdImageDestroy(image); }
};
using image_handle = std::unique_ptr<gdImage, image_deleter>;

// The decoded map, or nullptr with the reason of the refusal in `reason`.
image_handle decode(const std::string &png, std::string &reason, int max_side = max_seed_map_side)
{
    // Decodes bytes held in memory, so a refusal can carry no file name; every refusal in this
    // mode must be of the not_a_seed_map kind with an empty file field, and only its reason text
    // is passed back to the caller.
    outcome<gd_image> map = decode_seed_map(reinterpret_cast<const unsigned char *>(png.data()), png.size(), max_side);
    if (!map) {
        EXPECT_EQ(map.error().what, failure::kind::not_a_seed_map);
        EXPECT_EQ(map.error().file, "");
        reason = map.error().reason;
        return nullptr;
    }
    // release() moves ownership out of the gd_image into the image_handle, so the image is
    // destroyed once, by the handle.
    return image_handle(map.value().release());
}

int pattern(int x, int y, int depth)
{
    // Gives each pixel a value below 2^depth, so it fits the sample width; for example, x 5, y 2
    // and depth 2 give (35 + 6) % 4 = 1.
    return (x * 7 + y * 3) % (1 << depth);
}

// ---------------------------------------------------------------------------
// Accepted maps and the counts they read as.

struct format_case {
    const char *name;
    // PNG colour type code as written into the header: 3 for palette and 0 for greyscale in the
    // cases below.
    int colour_type;
    int depth;
};

// Makes gtest print a case by its name rather than as raw bytes when a parameterised test fails.
void PrintTo(const format_case &format, std::ostream *out)
{
    *out << format.name;
}

class SeedMapCounts : public testing::TestWithParam<format_case> {};

// Palette and greyscale maps of every bit depth up to 8 read each pixel's
// stored sample as its count: indexes for palette images, the grey sample
// itself (not scaled to 0..255) for greyscale ones.  Interlaced files read
// the same as plain ones.
TEST_P(SeedMapCounts, EveryPixelReadsAsItsStoredSample)
{
    const format_case format = GetParam();
    // The same pixel values are written once plain and once interlaced, and both must read back
    // identically.
    for (bool interlaced : {false, true}) {
        png_image image;
        image.width = 13;
        image.height = 11;
        image.depth = format.depth;
        image.colour_type = format.colour_type;
        image.interlaced = interlaced;
        // The builder asks this callback for each pixel's stored sample, which is then the count
        // the map should read back.
        image.value = [&](int x, int y) { return pattern(x, y, format.depth); };
        std::string reason;
        image_handle map = decode(build_png(image), reason);
        ASSERT_NE(map, nullptr) << (interlaced ? "interlaced: " : "") << reason;
        // Counts come from palette indexes, so an accepted map must come back as a palette image,
        // whatever the file's colour type.
        EXPECT_FALSE(gdImageTrueColor(map.get()));
        ASSERT_EQ(gdImageSX(map.get()), 13);
        ASSERT_EQ(gdImageSY(map.get()), 11);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 13; ++x)
                ASSERT_EQ(seed_count(map.get(), x, y), pattern(x, y, format.depth))
                    << "pixel (" << x << ", " << y << ")" << (interlaced ? " interlaced" : "");
    }
}

// Covers every bit depth from 1 to 8 for both palette and grey; each test instance is named after
// the case's name field.
INSTANTIATE_TEST_SUITE_P(Formats, SeedMapCounts,
                         testing::Values(format_case{"palette1", 3, 1}, format_case{"palette2", 3, 2},
                                         format_case{"palette4", 3, 4}, format_case{"palette8", 3, 8},
                                         format_case{"grey1", 0, 1}, format_case{"grey2", 0, 2},
                                         format_case{"grey4", 0, 4}, format_case{"grey8", 0, 8}),
                         [](const testing::TestParamInfo<format_case> &case_info) { return case_info.param.name; });

// Readers use the index alone, so a palette shorter than the indexes used
// (or one of any colours) still gives the counts.
TEST(SeedMapDecode, IndexesBeyondAShortPaletteAreStillCounts)
{
    png_image image;
    image.width = 16;
    image.height = 16;
    // Only two palette entries, while the indexes run up to 15 * 16 + 15 = 255.
    image.palette_entries = 2;
    image.value = [](int x, int y) { return y * 16 + x; };
    std::string reason;
    image_handle map = decode(build_png(image), reason);
    ASSERT_NE(map, nullptr) << reason;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(seed_count(map.get(), x, y), y * 16 + x);
}

// Ancillary chunks (text, profiles, transparency, ...) carry nothing a seed
// map needs; whatever they hold, even broken, the counts stay the same.
TEST(SeedMapDecode, AncillaryChunksDoNotChangeTheCounts)
{
    png_image image;
    image.width = 9;
    image.height = 7;
    image.value = [](int x, int y) { return x * 20 + y; };
    const std::string plain = build_png(image);
    // Each search finds a chunk's type field; subtracting 4 steps back over the length field to
    // the chunk's start.
    const std::size_t palette_at = plain.find("PLTE") - 4;
    const std::size_t end_at = plain.find("IEND") - 4;
    std::string broken_text = png_chunk("tEXt", "Comment");
    // The last byte of a chunk belongs to its CRC, so flipping one bit there leaves only the
    // checksum wrong.
    broken_text[broken_text.size() - 1] ^= 1;  // bad checksum
    // gAMA, iCCP and sBIT must come before PLTE in a PNG; iCCP and zTXt carry compressed data that
    // cannot be inflated.
    const std::string before_palette =
        png_chunk("gAMA", big_endian(45455)) + png_chunk("iCCP", std::string("icc\0\0", 5) + "not deflate data") +
        png_chunk("zTXt", std::string("Title\0\0", 7) + "\x78\x9c garbage") + broken_text + png_chunk("sBIT", "\x08");
    // tRNS, bKGD and hIST must sit between PLTE and IDAT; hIST holds two bytes for each of the 256
    // palette entries.
    const std::string after_palette = png_chunk("tRNS", std::string(256, '\0')) + png_chunk("bKGD", "\x05") +
                                      png_chunk("hIST", std::string(512, '\x01'));
    // tIME holds 7 bytes; the private chunk goes between the image data and IEND.
    const std::string after_data = png_chunk("tIME", std::string(7, '\x01')) + png_chunk("prVt", "private");
    // Splices the chunks in order: signature and header, then before_palette, PLTE up to IDAT,
    // after_palette, the IDAT chunks, after_data, and finally IEND.
    std::string decorated = plain.substr(0, palette_at) + before_palette;
    const std::size_t data_at = plain.find("IDAT") - 4;
    decorated += plain.substr(palette_at, data_at - palette_at) + after_palette;
    decorated += plain.substr(data_at, end_at - data_at) + after_data + plain.substr(end_at);

    std::string reason;
    image_handle map = decode(decorated, reason);
    ASSERT_NE(map, nullptr) << reason;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            ASSERT_EQ(seed_count(map.get(), x, y), x * 20 + y);
}

// The side limit is inclusive, holds for width and height alike, and is the
// caller's.
TEST(SeedMapDecode, SideLimitIsInclusiveInBothDirections)
{
    struct size_case {
        int width, height, max_side;
        bool accepted;
    };
    // The limit is an argument of decode, so a 10 x 10 image passes at limit 10 and is refused at
    // limit 9, well below the default.
    const size_case cases[] = {
        {max_seed_map_side, 1, max_seed_map_side, true},
        {1, max_seed_map_side, max_seed_map_side, true},
        {max_seed_map_side + 1, 1, max_seed_map_side, false},
        {1, max_seed_map_side + 1, max_seed_map_side, false},
        {10, 10, 10, true},
        {10, 10, 9, false},
    };
    for (const size_case &c : cases) {
        png_image image;
        image.width = c.width;
        image.height = c.height;
        image.value = [](int x, int y) { return (x + y) % 256; };
        std::string reason;
        image_handle map = decode(build_png(image), reason, c.max_side);
        std::string label =
            std::to_string(c.width) + " x " + std::to_string(c.height) + " limit " + std::to_string(c.max_side);
        if (c.accepted) {
            ASSERT_NE(map, nullptr) << label << ": " << reason;
            // Checks the far corner; for 16384 x 1 that is (16384 + 1 - 2) % 256 = 16383 % 256 =
            // 255.
            EXPECT_EQ(seed_count(map.get(), c.width - 1, c.height - 1), (c.width + c.height - 2) % 256) << label;
        } else {
            EXPECT_EQ(map, nullptr) << label;
            // The reason names the declared size and the limit that was actually passed in, not
            // the default.
            EXPECT_EQ(reason, "declares an image of " + std::to_string(c.width) + " x " + std::to_string(c.height) +
                                  " pixels, more than the largest seed map accepted (" + std::to_string(c.max_side) +
                                  " x " + std::to_string(c.max_side) + ")")
                << label;
        }
    }
}

// ---------------------------------------------------------------------------
// Refused input: each case is refused with a reason that says why.

struct refusal_case {
    const char *name;
    std::string png;
    // Matched with regex_match against the whole reason, so literal parentheses are escaped and
    // any open part is written as .* or .+.
    const char *reason_pattern;  // regular expression the whole reason matches
};

const char *const not_png = "is not a PNG image";
const char *const undecodable = "is not a PNG image that can be decoded \\(.+\\)";
const char *const true_colour = "is a true-colour image, not a seed map .*";

std::string valid_map()
{
    png_image image;
    image.width = 8;
    image.height = 8;
    image.value = [](int x, int y) { return x * 8 + y; };
    return build_png(image);
}

std::string with_byte_changed(std::string png, std::size_t at)
{
    // XOR with 0x55 always changes the byte, because 0x55 is nonzero.
    png[at] = char(png[at] ^ 0x55);
    return png;
}

// Builds a 3 x 2 image with the given depth and colour type and no value callback; the cases below
// use it for RGB, grey+alpha, RGBA and 16-bit grey.
std::string grey_png(int depth, int colour_type)
{
    png_image image;
    image.width = 3;
    image.height = 2;
    image.depth = depth;
    image.colour_type = colour_type;
    return build_png(image);
}

std::vector<refusal_case> refusal_cases()
{
    // 72 zero bytes match an 8 x 8 image at 8 bits: eight rows, each of one filter byte and eight
    // samples.
    const std::string palette = grey_palette(256);
    const std::string data = png_chunk("IDAT", stored_zlib(std::string(9 * 8, '\0')));
    const std::string end = png_chunk("IEND", "");
    const std::string good = valid_map();
    // Start of the first IDAT chunk in the valid 8 x 8 map; TruncatedData cuts 40 bytes after it.
    const std::size_t idat_at = good.find("IDAT") - 4;
    std::string bad_filter_rows;
    // Four rows for a 4 x 4 image at 8 bits, each beginning with filter type 7, while PNG defines
    // filter types only from 0 to 4.
    for (int y = 0; y < 4; ++y)
        bad_filter_rows += std::string("\x07") + std::string(4, '\0');
    // Size checks come before the data is read: Huge and WideByOne are refused by size alone,
    // while LargestTruncated passes the 16384 limit and then fails on its 8 x 8 data. NoEnd drops
    // the 12 bytes of the empty IEND chunk (length, type and CRC). Byte 29 (8 signature bytes + 4
    // length + 4 type + 13 header bytes) is the first CRC byte of IHDR, and size - 13 is the last
    // CRC byte of the chunk before IEND.
    return {
        {"Empty", "", not_png},
        {"Text", "P5 1 1 255\n", not_png},
        {"SignatureOnly", png_signature, "is not a PNG image \\(no image header\\)"},
        {"OtherChunkFirst", png_signature + png_chunk("tEXt", std::string("a\0b", 3)) + end,
         "is not a PNG image \\(no image header\\)"},
        {"ZeroWidth", png_signature + image_header(0, 4, 8, 3) + palette + data + end,
         "is not a PNG image \\(invalid image size\\)"},
        {"HeightBeyond31Bits", png_signature + image_header(4, 0x80000000u, 8, 3) + palette + data + end,
         "is not a PNG image \\(invalid image size\\)"},
        {"Huge", png_signature + image_header(100000, 100000, 8, 3) + palette + data + end,
         "declares an image of 100000 x 100000 pixels, more than the largest seed map accepted \\(16384 x 16384\\)"},
        {"WideByOne", png_signature + image_header(16385, 1, 8, 3) + palette + data + end,
         "declares an image of 16385 x 1 pixels, .*"},
        {"LargestTruncated", png_signature + image_header(16384, 16384, 8, 3) + palette + data + end, undecodable},
        {"Rgb8", grey_png(8, 2), true_colour},
        {"Rgb16", grey_png(16, 2), true_colour},
        {"GreyAlpha8", grey_png(8, 4), true_colour},
        {"Rgba8", grey_png(8, 6), true_colour},
        {"Rgba16", grey_png(16, 6), true_colour},
        {"Grey16", grey_png(16, 0), "is a 16-bit greyscale image, not a seed map .*"},
        {"InvalidDepthForColour", png_signature + image_header(4, 4, 3, 2) + data + end, undecodable},
        {"HeaderOnly", png_signature + image_header(8, 8, 8, 3), undecodable},
        {"NoPalette", png_signature + image_header(8, 8, 8, 3) + data + end, undecodable},
        {"NoEnd", good.substr(0, good.size() - 12),
         "is not a PNG image that can be decoded \\(the data ends before the image end chunk\\)"},
        // The decoder would first allocate the 1.5 GiB the text chunk claims.
        {"ChunkLongerThanTheFile",
         png_signature + image_header(32, 32, 1, 3) + big_endian(0x5F000000) + "zTXt" + std::string(40, 'x'),
         "is not a PNG image that can be decoded \\(the zTXt chunk is cut short\\)"},
        {"ChunkLengthBeyond31Bits", png_signature + image_header(8, 8, 8, 3) + big_endian(0xFFFFFFF0u) + "IDAT",
         "is not a PNG image that can be decoded \\(the IDAT chunk is cut short\\)"},
        {"GarbageChunkType", png_signature + image_header(8, 8, 8, 3) + big_endian(99) + "\x01\x02\x03\x04",
         "is not a PNG image that can be decoded \\(a chunk is cut short\\)"},
        {"TruncatedData", good.substr(0, idat_at + 40), undecodable},
        {"BadHeaderChecksum", with_byte_changed(good, 29), undecodable},
        {"BadDataChecksum", with_byte_changed(good, good.size() - 13), undecodable},
        {"BadFilter",
         png_signature + image_header(4, 4, 8, 3) + palette + png_chunk("IDAT", stored_zlib(bad_filter_rows)) + end,
         undecodable},
    };
}

// Each case must give no image and a reason matching its pattern; the case name labels each
// failure.
TEST(SeedMapRefusal, EveryBrokenOrUnsuitableFileIsRefusedWithItsReason)
{
    for (const refusal_case &c : refusal_cases()) {
        std::string reason;
        image_handle map = decode(c.png, reason);
        EXPECT_EQ(map, nullptr) << c.name;
        EXPECT_TRUE(std::regex_match(reason, std::regex(c.reason_pattern)))
            << c.name << ": reason \"" << reason << "\" does not match \"" << c.reason_pattern << "\"";
    }
}

// A refusal leaves nothing behind that changes the next decode.
TEST(SeedMapRefusal, AValidMapDecodesAfterARefusal)
{
    std::string reason;
    // A header with no data is refused first; then, with the reason cleared, a valid map must
    // decode, with the count at (7, 6) being 7 * 8 + 6 = 62.
    EXPECT_EQ(decode(png_signature + image_header(8, 8, 8, 3), reason), nullptr);
    reason.clear();
    image_handle map = decode(valid_map(), reason);
    ASSERT_NE(map, nullptr) << reason;
    EXPECT_EQ(seed_count(map.get(), 7, 6), 62);
}

// ---------------------------------------------------------------------------
// seed_count outside the image.

TEST(SeedMapCount, CellsOutsideTheImageReadZero)
{
    // A fresh 3 x 2 map whose six pixels are all set to 200, so any nonzero result off the image
    // would show.
    outcome<gd_image> created = create_seed_map(3, 2);
    ASSERT_TRUE(created.ok()) << created.error().reason;
    gd_image map = std::move(created.value());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            gdImageSetPixel(map.get(), x, y, 200);
    struct cell {
        int x, y, count;
    };
    // Cells just past each edge, at the int extremes and far outside must all read 0, while both
    // corners inside read 200.
    const cell cells[] = {{0, 0, 200},    {2, 1, 200}, {-1, 0, 0},      {0, -1, 0},      {3, 0, 0},
                          {0, 2, 0},      {3, 2, 0},   {INT_MIN, 0, 0}, {0, INT_MAX, 0}, {INT_MAX, INT_MIN, 0},
                          {5000, 5000, 0}};
    for (const cell &c : cells)
        EXPECT_EQ(seed_count(map.get(), c.x, c.y), c.count) << "(" << c.x << ", " << c.y << ")";
}

// An image whose pixels cannot be allocated is handed back as a failure
// carrying the designed text, for the program layer to report.
TEST(SeedMapCreate, AnImageThatCannotBeAllocatedIsAFailure)
{
    // No allocation of INT_MAX x INT_MAX pixels can succeed, so creation must return an
    // out_of_memory failure with this exact reason.
    const outcome<gd_image> created = create_seed_map(INT_MAX, INT_MAX);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().what, failure::kind::out_of_memory);
    EXPECT_EQ(created.error().reason, "allocation failure in gdImageCreate()");
}

// ---------------------------------------------------------------------------
// The PNG conformance suite: which kinds of PNG are seed maps.
//
// Files are named by kind: characters 4 and 5 give the colour type (0 grey,
// 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA) and 6..7 the bit depth, as in
// basn3p08; names starting with 'x' are deliberately corrupt files.

#ifndef PNGSUITE_DIR
#define PNGSUITE_DIR ""
#endif

// Key of seed_map_kinds; std::map needs this ordering, by colour type first and then by depth.
struct png_kind {
    int colour_type;
    int depth;
    bool operator<(const png_kind &other) const
    {
        // For example, {0, 16} sorts before {2, 8}, because the colour type is compared first.
        return colour_type != other.colour_type ? colour_type < other.colour_type : depth < other.depth;
    }
};

// What the reader makes of each kind of valid PNG.
const std::map<png_kind, bool> seed_map_kinds = {
    {{0, 1}, true},  {{0, 2}, true},   {{0, 4}, true},   {{0, 8}, true},  {{0, 16}, false},
    {{2, 8}, false}, {{2, 16}, false}, {{3, 1}, true},   {{3, 2}, true},  {{3, 4}, true},
    {{3, 8}, true},  {{4, 8}, false},  {{4, 16}, false}, {{6, 8}, false}, {{6, 16}, false},
};

// Collects the suite files in sorted order, so failures are reported in the same order on every
// run.
std::vector<fs::path> suite_files()
{
    std::vector<fs::path> files;
    // Three name characters, n or i for the interlace flag, a colour digit from 0 to 6, one
    // letter, then two depth digits, as in basn3p08.
    const std::regex suite_name("[a-z0-9]{3}[ni][0-6][a-z][0-9]{2}\\.png");
    for (const fs::directory_entry &entry : fs::directory_iterator(PNGSUITE_DIR))
        if (std::regex_match(entry.path().filename().string(), suite_name))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string file_bytes(const fs::path &path)
{
    return read_file(path.string());
}

TEST(SeedMapPngSuite, PaletteAndGreyUpTo8BitsAreSeedMapsOthersAreRefused)
{
    // If no suite directory is defined at build time, PNGSUITE_DIR is empty and this assertion
    // fails rather than the test passing with no files.
    ASSERT_TRUE(fs::is_directory(PNGSUITE_DIR)) << "PNG suite missing at " << PNGSUITE_DIR;
    std::vector<fs::path> files = suite_files();
    ASSERT_GT(files.size(), 100u);
    int accepted = 0, refused_corrupt = 0;
    for (const fs::path &path : files) {
        const std::string name = path.filename().string();
        std::string reason;
        image_handle map = decode(file_bytes(path), reason);
        // Every corrupt file must be refused with a non-empty reason, whatever kind its name
        // claims.
        if (name[0] == 'x') {
            EXPECT_EQ(map, nullptr) << name << " is corrupt but was accepted";
            EXPECT_FALSE(reason.empty()) << name;
            ++refused_corrupt;
            continue;
        }
        // For basn3p08, name[4] is '3' (palette) and "08" gives depth 8.
        const png_kind kind{name[4] - '0', std::stoi(name.substr(6, 2))};
        auto expected = seed_map_kinds.find(kind);
        // A valid suite file of a kind not listed in seed_map_kinds stops the test, so the table
        // has to cover every kind present.
        ASSERT_NE(expected, seed_map_kinds.end()) << name << ": kind missing from the table";
        // Unsuitable kinds must be refused for their colour kind, so their reason names
        // true-colour or 16-bit greyscale.
        if (!expected->second) {
            EXPECT_EQ(map, nullptr) << name << " should be refused";
            EXPECT_TRUE(reason.find("true-colour") != std::string::npos ||
                        reason.find("16-bit greyscale") != std::string::npos)
                << name << ": " << reason;
            continue;
        }
        ASSERT_NE(map, nullptr) << name << ": " << reason;
        ++accepted;
        EXPECT_FALSE(gdImageTrueColor(map.get())) << name;
        // A count is a stored sample, so it fits the bit depth.
        int largest = 0;
        for (int y = 0; y < gdImageSY(map.get()); ++y)
            for (int x = 0; x < gdImageSX(map.get()); ++x)
                largest = std::max(largest, seed_count(map.get(), x, y));
        // For example, a depth-4 file may hold counts only up to 15.
        EXPECT_LT(largest, 1 << kind.depth) << name;
    }
    // Lower bounds on the counts guard against a suite that is mostly missing, or a filter that
    // skips most files.
    EXPECT_GT(accepted, 50);
    EXPECT_GT(refused_corrupt, 10);
}

// Interlaced files of the suite read exactly like their plain twins.
TEST(SeedMapPngSuite, InterlacedFilesReadLikeTheirPlainTwins)
{
    ASSERT_TRUE(fs::is_directory(PNGSUITE_DIR)) << "PNG suite missing at " << PNGSUITE_DIR;
    int compared = 0;
    for (const fs::path &path : suite_files()) {
        std::string name = path.filename().string();
        // Only interlaced basi files are taken; each is paired with the basn file that has the
        // same remaining name.
        if (name.substr(0, 4) != "basi")
            continue;
        std::string twin_name = "basn" + name.substr(4);
        std::string reason, twin_reason;
        image_handle map = decode(file_bytes(path), reason);
        image_handle twin = decode(file_bytes(path.parent_path() / twin_name), twin_reason);
        // Either both files of a pair are accepted or both are refused; refused pairs are skipped.
        ASSERT_EQ(map == nullptr, twin == nullptr) << name;
        if (map == nullptr)
            continue;
        ++compared;
        ASSERT_EQ(gdImageSX(map.get()), gdImageSX(twin.get()));
        ASSERT_EQ(gdImageSY(map.get()), gdImageSY(twin.get()));
        for (int y = 0; y < gdImageSY(map.get()); ++y)
            for (int x = 0; x < gdImageSX(map.get()); ++x)
                ASSERT_EQ(seed_count(map.get(), x, y), seed_count(twin.get(), x, y))
                    << name << " (" << x << ", " << y << ")";
    }
    // At least eight accepted interlaced pairs must have been compared pixel by pixel.
    EXPECT_GE(compared, 8);
}

// ---------------------------------------------------------------------------
// read_seed_map: a file that is no seed map is refused with a reason that
// names what is wrong; the caller decides what to do with it.

TEST(SeedMapRead, ReadsTheCountsOfAMapFile)
{
    scratch_directory scratch;
    const std::string path = scratch / "map.png";
    // Writes a 20 x 10 map file whose counts follow the formula, then reads it back through the
    // file path.
    write_seed_map_file(path, 20, 10, [](int x, int y) { return (x * 11 + y) % 256; });
    outcome<gd_image> map = read_seed_map(path);
    ASSERT_TRUE(map.ok()) << map.error().reason;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(seed_count(map.value().get(), x, y), (x * 11 + y) % 256);
}

struct refused_read {
    const char *name;
    // Called with the scratch path before reading; make_nothing leaves the path missing.
    void (*make)(const std::string &path);  // makes the file at `path`
    failure::kind kind;
    const char *reason_pattern;
};

void PrintTo(const refused_read &c, std::ostream *out)
{
    *out << c.name;
}

void make_nothing(const std::string &) {}
void make_directory(const std::string &path)
{
    fs::create_directory(path);
}
void make_text(const std::string &path)
{
    write_file(path, "not an image\n");
}
// Only the signature and a 100000 x 100000 header, enough for the size refusal.
void make_huge(const std::string &path)
{
    write_file(path, png_signature + image_header(100000, 100000, 8, 3));
}
// The header is within the limit but the file ends after the palette, so decoding must fail.
void make_truncated(const std::string &path)
{
    write_file(path, png_signature + image_header(16384, 16384, 8, 3) + grey_palette(256));
}
void make_rgb(const std::string &path)
{
    write_file(path, grey_png(8, 2));
}
void make_silent_pipe(const std::string &path)
{
    // A named pipe that no process ever opens for writing; the case expects a refusal as not a PNG
    // image, and the alarm in the test ends a read that blocks.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
}
// Sparse: costs no disk.
void make_oversized(const std::string &path)
{
    write_file(path, valid_map());
    // One byte beyond 512 MiB, just past the size limit named in the expected reason.
    fs::resize_file(path, (std::uintmax_t(512) << 20) + 1);
}

class SeedMapRefused : public ::testing::TestWithParam<refused_read> {};

TEST_P(SeedMapRefused, NamesTheFileAndTheReason)
{
    const refused_read &c = GetParam();
    scratch_directory scratch;
    const std::string path = scratch / "map.png";
    c.make(path);
    alarm(20);  // a read that hangs is ended by the alarm, which fails the case
    outcome<gd_image> map = read_seed_map(path);
    // Cancels the pending alarm once the read returns, so it cannot fire during a later case.
    alarm(0);
    ASSERT_FALSE(map.ok());
    // A file read must report the path it was given, unlike the in-memory decode, whose file field
    // stays empty.
    EXPECT_EQ(map.error().file, path);
    EXPECT_EQ(map.error().what, c.kind);
    EXPECT_TRUE(std::regex_match(map.error().reason, std::regex(c.reason_pattern))) << map.error().reason;
}

// Only a missing file is cannot_open and a directory is other; every file that exists but is no
// seed map is not_a_seed_map.
INSTANTIATE_TEST_SUITE_P(
    Files, SeedMapRefused,
    ::testing::Values(
        refused_read{"missing", make_nothing, failure::kind::cannot_open, "No such file or directory"},
        refused_read{"directory", make_directory, failure::kind::other, "cannot read: Is a directory"},
        refused_read{"text", make_text, failure::kind::not_a_seed_map, "is not a PNG image"},
        refused_read{"huge", make_huge, failure::kind::not_a_seed_map, "declares an image of 100000 x 100000 pixels.*"},
        refused_read{"truncated", make_truncated, failure::kind::not_a_seed_map,
                     "is not a PNG image that can be decoded \\(.+\\)"},
        refused_read{"rgb", make_rgb, failure::kind::not_a_seed_map, "is a true-colour image.*"},
        refused_read{"pipe_without_writer", make_silent_pipe, failure::kind::not_a_seed_map, "is not a PNG image"},
        refused_read{"oversized", make_oversized, failure::kind::not_a_seed_map,
                     "is larger than any seed map accepted \\(512 MiB\\)"}),
    [](const ::testing::TestParamInfo<refused_read> &case_info) { return std::string(case_info.param.name); });

}  // namespace
