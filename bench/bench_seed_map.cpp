// Reading a dense 5000 x 5000 seed map (every cell 1..19, written by the
// image library as the programs write maps): the image library's whole
// image against libpng's rows, first decoding alone, then from the file
// into the summary grid: rows (read_image), the whole image copied through
// tiles (the route before), and one library call per cell (the reference).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gd.h>
#include <unistd.h>

#include "ranged_arrays.h"
#include "seed_map.h"
#include "summary_image.h"
#include "summary_margins.h"

using namespace seedbank;
using namespace seedbank::summarize;

namespace {

constexpr int side = 5000;

// The dense map's PNG bytes, made once.
const std::vector<unsigned char> &dense_map()
{
    static const std::vector<unsigned char> bytes = [] {
        gd_image map = std::move(create_seed_map(side, side).value());
        unsigned int state = 12345;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                state = state * 1103515245u + 12345u;
                map->pixels[y][x] = static_cast<unsigned char>(1 + (state >> 16) % 19);
            }
        int size = 0;
        void *png = gdImagePngPtr(map.get(), &size);
        std::vector<unsigned char> data(static_cast<unsigned char *>(png), static_cast<unsigned char *>(png) + size);
        gdFree(png);
        return data;
    }();
    return bytes;
}

// The dense map as a file, written once and removed at exit.
const std::string &dense_map_file()
{
    static const struct map_file {
        std::string path = "/tmp/bench_seed_map_dense_" + std::to_string(getpid()) + ".png";
        map_file()
        {
            FILE *file = std::fopen(path.c_str(), "wb");
            std::fwrite(dense_map().data(), 1, dense_map().size(), file);
            std::fclose(file);
        }
        ~map_file() { std::remove(path.c_str()); }
    } file;
    return file.path;
}

void decode_whole_image(benchmark::State &state)
{
    const std::vector<unsigned char> &png = dense_map();
    for (auto _ : state) {
        outcome<gd_image> map = decode_seed_map(png.data(), png.size());
        benchmark::DoNotOptimize(map.value()->pixels[side / 2][side / 2]);
    }
}
BENCHMARK(decode_whole_image)->Unit(benchmark::kMillisecond);

// Takes the rows and keeps one count of each, so that they are looked at.
class row_total final : public seed_map_row_sink {
public:
    void begin(int, int) override { total = 0; }
    void row(int, const unsigned char *counts) override { total += counts[side / 2]; }
    long total = 0;
};

void decode_rows(benchmark::State &state)
{
    const std::vector<unsigned char> &png = dense_map();
    row_total rows;
    for (auto _ : state) {
        const outcome<seed_map_route> route = decode_seed_map_rows(png.data(), png.size(), rows);
        if (!route || route.value() != seed_map_route::rows)
            state.SkipWithError("the dense map did not take the row route");
        benchmark::DoNotOptimize(rows.total);
    }
}
BENCHMARK(decode_rows)->Unit(benchmark::kMillisecond);

// The file read into the summary grid, which is allocated and touched once
// beforehand, so the figures leave out its page faults.
template <status (*read)(const std::string &, unsigned char **)>
void read_into_grid(benchmark::State &state)
{
    const std::string &path = dense_map_file();
    owned_cmatrix field(1, canvas_side, 1, canvas_side);
    clear_field(field.get());
    for (auto _ : state) {
        if (!read(path, field.get()).ok())
            state.SkipWithError("the dense map could not be read");
        benchmark::DoNotOptimize(field[side / 2][side / 2]);
    }
}
// The route read_image took before the rows: the image library's whole
// image, copied into the grid through 64 x 64 tiles.
status read_whole_image_tiled(const std::string &filename, unsigned char **field)
{
    constexpr int tile = 64;
    outcome<gd_image> read = read_seed_map(filename);
    if (!read)
        return read.error();
    gdImagePtr map = read.value().get();
    const int last_x = std::min(gdImageSX(map) - 1, data_side);
    const int last_y = std::min(gdImageSY(map) - 1, data_side);
    for (int x0 = 1; x0 <= last_x; x0 += tile)
        for (int y0 = 1; y0 <= last_y; y0 += tile)
            for (int y = y0; y <= std::min(y0 + tile - 1, last_y); ++y)
                for (int x = x0; x <= std::min(x0 + tile - 1, last_x); ++x)
                    field[x][y] = map->pixels[y][x];
    return {};
}

BENCHMARK(read_into_grid<read_image>)->Name("read_image_rows_into_grid")->Unit(benchmark::kMillisecond);
BENCHMARK(read_into_grid<read_whole_image_tiled>)->Name("read_whole_image_tiled_into_grid")->Unit(benchmark::kMillisecond);
BENCHMARK(read_into_grid<read_image_by_pixel>)->Name("read_image_by_pixel")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
