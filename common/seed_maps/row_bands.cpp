/*
 * Gathers kept rows into a band buffer and, once the band fills or the last kept row arrives,
 * copies it column by column to the storage column_at gives; keep must run first to size the band.
 */
#include "row_bands.h"

#include <algorithm>
#include <cstring>

namespace seedbank {

void column_band_sink::keep(int last_x, int last_y)
{
    last_x_ = std::max(last_x, 0);
    last_y_ = std::max(last_y, 0);
    band_.resize(static_cast<std::size_t>(band_rows) * static_cast<std::size_t>(last_x_));
    rows_held_ = 0;
}

void column_band_sink::row(int y, const unsigned char *counts)
{
    if (y < 1 || y > last_y_ || last_x_ < 1)
        return;
    // counts + 1 skips pixel column 0, so pixel x lands at offset x - 1.
    std::memcpy(&band_[static_cast<std::size_t>(rows_held_) * static_cast<std::size_t>(last_x_)], counts + 1,
                static_cast<std::size_t>(last_x_));
    ++rows_held_;
    if (rows_held_ == band_rows || y == last_y_) {
        // With last_y_ 100, the second band holds rows 65..100: first_y is 100 - 36 + 1 = 65.
        write_band(y - rows_held_ + 1);
        rows_held_ = 0;
    }
}

void column_band_sink::write_band(int first_y)
{
    const auto stride = static_cast<std::size_t>(last_x_);
    for (int x = 1; x <= last_x_; ++x) {
        unsigned char *column = column_at(x, first_y);
        const unsigned char *counts = &band_[static_cast<std::size_t>(x - 1)];
        for (int r = 0; r < rows_held_; ++r)
            column[r] = counts[static_cast<std::size_t>(r) * stride];
    }
}

}  // namespace seedbank
