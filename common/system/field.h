// The field every program works on.
#pragma once

namespace seedbank {

// The field is field_cells x field_cells cells, numbered from 1 in both
// directions.  A seed map of the field is field_cells pixels wide and high;
// pixel row and column 0 belong to no cell, so cells on row or column
// field_cells have no pixel in it.
inline constexpr int field_cells = 5000;

}  // namespace seedbank
