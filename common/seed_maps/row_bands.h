// Seed-map rows into column-major storage: the rows are gathered a band at
// a time and written out column by column, so that a store indexed [x][y]
// is written along its memory instead of one byte per column per row.
#pragma once
#include <vector>

#include "seed_map.h"

namespace seedbank {

class column_band_sink : public seed_map_row_sink {
public:
    // Rows 1..last_y of pixel columns 1..last_x go to column_at; row 0,
    // column 0 and anything beyond are not kept.
    void row(int y, const unsigned char *counts) final;

protected:
    ~column_band_sink() = default;

    // Called from begin(): the columns and rows kept (either may be 0).
    void keep(int last_x, int last_y);

    // Where the counts of pixel column x (1..last_x) go, from row first_y
    // on: rows first_y, first_y + 1, ... at consecutive bytes.
    virtual unsigned char *column_at(int x, int first_y) = 0;

private:
    static constexpr int band_rows = 64;
    void write_band(int first_y);

    int last_x_ = 0;
    int last_y_ = 0;
    std::vector<unsigned char> band_;  // band_rows rows of last_x_ counts, pixel x at x - 1
    int rows_held_ = 0;
};

}  // namespace seedbank
