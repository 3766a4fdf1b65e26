// Habitat classes: every cell of the field belongs to one class, 0..255,
// and takes its cohorts' d_prob and pred from that class's rows of the
// schedule (winter --habitat).  The cell step itself is unchanged: the same
// draws in the same order and precisions, only with its class's values.
//
// The classes come from a seed-map-shaped image read by the seed maps'
// rules: the colour index at pixel (x, y) is the class of cell (x, y), and a
// cell outside the image is class 0.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "distrib.h"
#include "field.h"
#include "outcome.h"
#include "schedule_file.h"

namespace seedbank::distribute {

// The class of every cell of the field.
struct habitat_map {
    std::string file;
    // Cell (x, y), both 1..field_cells, at (x - 1) * field_cells + (y - 1):
    // column-major, in the order the year walks the cells.
    std::vector<uint8_t> classes;
    // The classes of the cells of a map of the field, 1..field_cells - 1 in
    // both directions: every class the schedule must list.
    std::array<bool, 256> present{};
    // The classes of every cell 1..field_cells in both directions: those a
    // seed map larger than the field can reach too.
    std::array<bool, 256> reached{};

    uint8_t at(int x, int y) const
    {
        return classes[static_cast<std::size_t>(x - 1) * field_cells + static_cast<std::size_t>(y - 1)];
    }
};

// Reads the habitat map `path` (refused like a seed map that cannot be read).
outcome<habitat_map> read_habitat_map(const std::string &path);

// Refuses a class present in `map` that `schedule` (the file
// `schedule_file`) does not list: "<schedule_file>: habitat class N of
// <map> has no rows".
status check_habitat_classes(const habitat_map &map, const habitat_schedule &schedule,
                             const std::string &schedule_file);

// What one cohort's cells take from their classes.
struct cohort_classes {
    std::shared_ptr<const habitat_map> map;
    std::array<cohort_probabilities, 256> probabilities{};  // by class
    std::array<bool, 256> listed{};                         // classes the schedule lists
    std::string schedule_file;
};

// One cohort's account per class.
using class_tallies = std::array<cohort_tally, 256>;

// A seed map larger than the field reaches cells on row or column
// field_cells, which a map of the field holds no pixel for; where the
// habitat map does not reach them either they are class 0.  Refuses, before
// any draw, a walk over cells 1..last_x x 1..last_y that meets a class the
// schedule does not list.
status check_walked_classes(const cohort_classes &classes, int last_x, int last_y, const std::string &file_in);

// `tally` added into `sum`.
void add_tally(cohort_tally &sum, const cohort_tally &tally);

}  // namespace seedbank::distribute
