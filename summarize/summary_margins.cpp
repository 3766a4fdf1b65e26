#include "summary_margins.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "huge_pages.h"
#include "ranged_arrays.h"
#include "summary_image.h"
#include "two_halves.h"

namespace seedbank::summarize {

void clear_field(unsigned char **field)
{
    for (int x = 1; x <= canvas_side; ++x)
        std::memset(&field[x][1], 0, canvas_side);
}

void clear_field_margins(unsigned char **field)
{
    for (int x = 1; x <= canvas_side; ++x) {
        const int first = x <= data_side ? data_side + 1 : 1;
        std::memset(&field[x][first], 0, static_cast<std::size_t>(canvas_side - first + 1));
    }
}

void draw_background_stripes(unsigned char **field)
{
    // Right margin: the value depends on x alone, so each column is one run.
    for (int x = data_side; x <= canvas_side; ++x)
        std::memset(&field[x][1], 153 + (x - data_side) / 10, data_side);
    // Bottom margin: the same stripe along y.
    for (int x = 1; x <= data_side; ++x)
        for (int y = data_side; y <= canvas_side; ++y)
            field[x][y] = static_cast<unsigned char>(153 + (y - data_side) / 10);
}

int sum_rows(unsigned char **field, int *rows)
{
    // Visited column by column, which reads the grid in storage order, each
    // half of the columns into totals of its own; the totals are the same
    // in any order.
    using row_totals = std::vector<int>;
    const auto [low, high] = over_two_halves(1, data_side, [field](int first, int last) {
        row_totals totals(data_side + 1);
        for (int x = first; x <= last; ++x) {
            const unsigned char *column = field[x];
            for (int y = 1; y <= data_side; ++y)
                totals[static_cast<std::size_t>(y)] += column[y];
        }
        return totals;
    });
    int max_y = 1;
    for (int y = 1; y <= data_side; ++y) {
        rows[y] = low[static_cast<std::size_t>(y)] + high[static_cast<std::size_t>(y)];
        if (rows[y] > max_y)
            max_y = rows[y];
    }
    return max_y;
}

int sum_columns(unsigned char **field, int *columns)
{
    const auto [low, high] = over_two_halves(1, data_side, [field, columns](int first, int last) {
        int max_x = 1;
        for (int x = first; x <= last; ++x) {
            const unsigned char *column = field[x];
            int total = 0;
            for (int y = 1; y <= data_side; ++y)
                total += column[y];
            columns[x] = total;
            if (total > max_x)
                max_x = total;
        }
        return max_x;
    });
    return std::max(low, high);
}

int bar_length(int total, int maximum)
{
    // A total is at most 5000 * 255, so 1000 times it still fits an int;
    // the wider type only keeps that from being a silent assumption.
    return static_cast<int>(static_cast<long long>(total) * longest_bar / maximum);
}

void draw_row_bars(unsigned char **field, const int *rows, int max_y)
{
    for (int y = 1; y <= data_side; ++y) {
        int length = bar_length(rows[y], max_y);
        for (int x = data_side + 1; x <= data_side + length; ++x)
            field[x][y] = bar_value;
    }
}

void draw_column_bars(unsigned char **field, const int *columns, int max_x)
{
    for (int x = 1; x <= data_side; ++x)
        std::memset(&field[x][data_side + 1], bar_value, bar_length(columns[x], max_x));
}

status run_opening_stages(const std::string &map_name, unsigned char **field, int *rows, int *columns,
                          const opening_messages &messages)
{
    std::printf("\nClearing out Matrices and Vectors ....\n");
#ifdef SEEDBANK_REFERENCE_PATHS
    clear_field(field);
#else
    // The reading by rows writes every cell of the data area, so only the
    // margins are cleared here: the data area is first touched (and its
    // pages made) by the reading, while the map is decoded on another core.
    advise_huge_pages(&field[1][1], static_cast<std::size_t>(canvas_side) * canvas_side);
    clear_field_margins(field);
#endif
    draw_background_stripes(field);
    for (int i = 1; i <= data_side; ++i)
        rows[i] = columns[i] = 0;
    std::printf("%s", messages.after_clearing);
    std::printf("Reading Input Image %s ...\n", map_name.c_str());
    if (status read = read_image(map_name, field); !read)
        return read;
    std::printf("Done.\n\n");
    std::printf("%s", messages.summarizing);
    int max_y = sum_rows(field, rows);
    int max_x = sum_columns(field, columns);
    draw_row_bars(field, rows, max_y);
    draw_column_bars(field, columns, max_x);
    return {};
}

}  // namespace seedbank::summarize
