// The seed-map reader's row route against its whole-image route: for every
// file of the PNG suite, every file of the fuzz corpus and a set of random
// maps (and broken copies of them), reading row by row must give the same
// refusal and reason, the same messages on standard error, and the same
// count for every pixel as decoding the whole image with the image library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <gd.h>
#include <unistd.h>

#include "fixture_maps.h"
#include "png_bytes.h"
#include "program_run.h"
#include "rows_on_thread.h"
#include "seed_map.h"

using namespace seedbank;

namespace fs = std::filesystem;

namespace {

struct png_case {
    std::string name;
    std::string bytes;
    // Accepted, but libpng complains (of indexes beyond a short palette, of
    // data beyond the rows), so the image library's route may decide.
    bool may_fall_back;
};

void PrintTo(const png_case &c, std::ostream *out)
{
    *out << c.name;
}

// What a route made of a file: the image's counts row by row, or the reason
// it was refused, and what it printed on standard error meanwhile.
struct reading {
    bool accepted = false;
    std::string reason;
    std::string error_output;
    int width = 0, height = 0;
    std::vector<std::vector<unsigned char>> rows;
};

// Runs `read` with standard error sent to a scratch file, and returns what
// was written there.
template <class Read> std::string capturing_standard_error(Read read)
{
    char path[] = "/tmp/seed_map_rows_stderr_XXXXXX";
    const int capture = mkstemp(path);
    EXPECT_GE(capture, 0);
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(capture, STDERR_FILENO);
    read();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(capture);
    std::string text = read_file(path);
    unlink(path);
    return text;
}

reading read_whole_image(const std::string &png)
{
    reading result;
    result.error_output = capturing_standard_error([&] {
        outcome<gd_image> decoded = decode_seed_map(reinterpret_cast<const unsigned char *>(png.data()), png.size());
        if (!decoded) {
            result.reason = decoded.error().reason;
            return;
        }
        gdImagePtr map = decoded.value().get();
        result.accepted = true;
        result.width = gdImageSX(map);
        result.height = gdImageSY(map);
        for (int y = 0; y < result.height; ++y) {
            std::vector<unsigned char> row(static_cast<std::size_t>(result.width));
            for (int x = 0; x < result.width; ++x)
                row[static_cast<std::size_t>(x)] = static_cast<unsigned char>(seed_count(map, x, y));
            result.rows.push_back(row);
        }
    });
    return result;
}

// Keeps the rows of the last start, and checks that they come in order.
class row_recorder final : public seed_map_row_sink {
public:
    explicit row_recorder(reading &into) : into_(into) {}
    void begin(int width, int height) override
    {
        into_.width = width;
        into_.height = height;
        into_.rows.clear();
    }
    void row(int y, const unsigned char *counts) override
    {
        EXPECT_EQ(y, static_cast<int>(into_.rows.size()));
        into_.rows.emplace_back(counts, counts + into_.width);
    }

private:
    reading &into_;
};

reading read_by_rows(const std::string &png, std::optional<seed_map_route> &route)
{
    reading result;
    row_recorder recorder(result);
    result.error_output = capturing_standard_error([&] {
        outcome<seed_map_route> decoded =
            decode_seed_map_rows(reinterpret_cast<const unsigned char *>(png.data()), png.size(), recorder);
        route.reset();
        if (decoded)
            route = decoded.value();
        else
            result.reason = decoded.error().reason;
    });
    result.accepted = route.has_value();
    if (!result.accepted) {
        result.width = result.height = 0;
        result.rows.clear();
    }
    return result;
}

// ---------------------------------------------------------------------------
// The files compared.

bool is_interlaced(const std::string &png)
{
    return png.size() > 28 && png.compare(12, 4, "IHDR") == 0 && png[28] != 0;
}

std::vector<png_case> files_in(const std::string &directory, const std::string &prefix)
{
    std::vector<png_case> cases;
    for (const fs::directory_entry &entry : fs::directory_iterator(directory))
        if (entry.path().extension() == ".png")
            cases.push_back({prefix + entry.path().stem().string(), read_file(entry.path().string()), false});
    std::sort(cases.begin(), cases.end(), [](const png_case &a, const png_case &b) { return a.name < b.name; });
    return cases;
}

// A map as the programs write them: compressed by the image library.
std::string library_written_map(int width, int height, std::mt19937 &random)
{
    gd_image map = std::move(create_seed_map(width, height).value());
    std::uniform_int_distribution<int> count(0, 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            gdImageSetPixel(map.get(), x, y, count(random) % 20);
    int size = 0;
    void *bytes = gdImagePngPtr(map.get(), &size);
    std::string png(static_cast<const char *>(bytes), static_cast<std::size_t>(size));
    gdFree(bytes);
    return png;
}

// The chunk checksums recomputed, so that a changed byte reaches the decoder.
std::string with_checksums_repaired(std::string png)
{
    std::size_t at = 8;
    while (png.size() - at >= 12) {
        const std::size_t length =
            static_cast<unsigned char>(png[at]) << 24 | static_cast<unsigned char>(png[at + 1]) << 16 |
            static_cast<unsigned char>(png[at + 2]) << 8 | static_cast<unsigned char>(png[at + 3]);
        if (length > png.size() - at - 12)
            break;
        png.replace(at + 8 + length, 4, big_endian(crc32_of(png.substr(at + 4, 4 + length))));
        at += 12 + length;
    }
    return png;
}

std::vector<png_case> random_maps()
{
    std::mt19937 random(20261211);
    std::vector<png_case> cases;
    const int depths[] = {1, 2, 4, 8};
    for (int i = 0; i < 24; ++i) {
        png_image image;
        image.width = std::uniform_int_distribution<int>(1, 70)(random);
        image.height = std::uniform_int_distribution<int>(1, 40)(random);
        image.depth = depths[i % 4];
        image.colour_type = (i / 4) % 2 == 0 ? 3 : 0;
        image.interlaced = (i / 8) % 3 == 2;
        if (image.colour_type == 3 && i % 3 == 1)
            image.palette_entries = 1;  // indexes beyond the palette
        const unsigned seed = static_cast<unsigned>(random());
        image.value = [seed](int x, int y) { return static_cast<int>((seed ^ (x * 7919u + y * 104729u)) % 256u); };
        const std::string name = std::string(image.colour_type == 3 ? "palette" : "grey") +
                                 std::to_string(image.depth) + (image.interlaced ? "_interlaced_" : "_") +
                                 std::to_string(i);
        cases.push_back({"random_" + name, build_png(image), image.palette_entries >= 0});
    }
    for (int i = 0; i < 4; ++i) {
        const int width = std::uniform_int_distribution<int>(100, 700)(random);
        const int height = std::uniform_int_distribution<int>(50, 300)(random);
        const std::string map = library_written_map(width, height, random);
        const std::string name = "written_" + std::to_string(width) + "x" + std::to_string(height);
        cases.push_back({name, map, false});
        // Broken copies: a changed byte in the compressed data, found only
        // part way through the rows; the data cut short.
        const std::size_t data_at = map.find("IDAT") + 4;
        std::string changed = map;
        changed[data_at + (map.size() - data_at) / 2] ^= 0x5A;
        cases.push_back({name + "_changed_data", with_checksums_repaired(changed), false});
        const std::size_t end_at = map.rfind("IEND") - 4;
        cases.push_back({name + "_cut_short", map.substr(0, data_at + (end_at - data_at) / 3), false});
    }
    // More data than the rows take.
    png_image small;
    small.width = 8;
    small.height = 2;
    const std::string plain = build_png(small);
    const std::size_t data_at = plain.find("IDAT") - 4;
    cases.push_back({"too_much_data",
                     plain.substr(0, data_at) + png_chunk("IDAT", stored_zlib(std::string(2 * 9 + 40, '\0'))) +
                         png_chunk("IEND", ""),
                     true});
    return cases;
}

std::vector<png_case> all_cases()
{
    std::vector<png_case> cases = files_in(PNGSUITE_DIR, "pngsuite_");
    for (png_case &c : files_in(FUZZ_CORPUS_DIR, "corpus_"))
        cases.push_back(std::move(c));
    for (png_case &c : random_maps())
        cases.push_back(std::move(c));
    return cases;
}

class SeedMapRows : public testing::TestWithParam<png_case> {};

TEST_P(SeedMapRows, ReadLikeTheWholeImage)
{
    const png_case &c = GetParam();
    const reading whole = read_whole_image(c.bytes);
    std::optional<seed_map_route> route;
    const reading by_rows = read_by_rows(c.bytes, route);
    ASSERT_EQ(by_rows.accepted, whole.accepted) << by_rows.reason << " / " << whole.reason;
    EXPECT_EQ(by_rows.reason, whole.reason);
    EXPECT_EQ(by_rows.error_output, whole.error_output);
    ASSERT_EQ(by_rows.width, whole.width);
    ASSERT_EQ(by_rows.height, whole.height);
    ASSERT_EQ(by_rows.rows.size(), whole.rows.size());
    for (std::size_t y = 0; y < whole.rows.size(); ++y)
        ASSERT_EQ(by_rows.rows[y], whole.rows[y]) << "row " << y;
    // Every accepted plain map is decoded row by row; interlaced ones are
    // left to the image library.
    if (whole.accepted && is_interlaced(c.bytes)) {
        EXPECT_EQ(route, seed_map_route::whole_image);
    } else if (whole.accepted && !c.may_fall_back) {
        EXPECT_EQ(route, seed_map_route::rows);
    }
}

// Every call a sink gets, in order: a start with the image's size, or a row.
class call_log final : public seed_map_row_sink {
public:
    void begin(int width, int height) override
    {
        width_ = width;
        calls.push_back("begin " + std::to_string(width) + " " + std::to_string(height));
    }
    void row(int y, const unsigned char *counts) override
    {
        calls.push_back("row " + std::to_string(y) + " " +
                        std::string(reinterpret_cast<const char *>(counts), static_cast<std::size_t>(width_)));
    }
    std::vector<std::string> calls;

private:
    int width_ = 0;
};

// The file decoded on another thread: the sink gets the same calls, on the
// calling thread, and the result is the same, restarts and refusals too.
TEST_P(SeedMapRows, ReadOnAnotherThreadLikeOnThisOne)
{
    const png_case &c = GetParam();
    scratch_directory dir;
    const std::string path = dir / "map.png";
    write_file(path, c.bytes);
    call_log here;
    call_log there;
    outcome<seed_map_route> on_this_thread = failure{};
    outcome<seed_map_route> on_another = failure{};
    capturing_standard_error([&] {
        on_this_thread = read_seed_map_rows(path, here);
        on_another = read_seed_map_rows_on_thread(path, there);
    });
    ASSERT_EQ(on_another.ok(), on_this_thread.ok());
    if (on_this_thread.ok()) {
        EXPECT_EQ(on_another.value(), on_this_thread.value());
    } else {
        EXPECT_EQ(on_another.error().reason, on_this_thread.error().reason);
        EXPECT_EQ(on_another.error().file, on_this_thread.error().file);
    }
    EXPECT_EQ(there.calls, here.calls);
}

INSTANTIATE_TEST_SUITE_P(Files, SeedMapRows, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<png_case> &case_info) { return case_info.param.name; });

}  // namespace
