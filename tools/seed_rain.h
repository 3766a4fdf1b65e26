// Seed rain: a simple stand-in for the rest of the plant's life cycle, not
// part of the seed-bank model.  It turns a year's seedlings into the next
// year's fresh seeds, so that years can follow each other:
//
//   each seedling of the list establishes as a plant with probability
//   `establish`; each plant sets a Poisson number of seeds with mean
//   `fecundity`; each seed lands at an offset from its plant's cell drawn
//   from a dispersal kernel; seeds landing outside cells 1..4999 are lost;
//   a cell holds at most 255 seeds.
//
// Every value comes from ran1 on one seed word starting at -seed, and the
// deviates are made here from uniforms with the four exactly rounded
// arithmetic operations, square roots and exact scalings only (the
// logarithm and the exponential below are this file's own), so the same
// inputs give the same map on every machine with IEEE-754 doubles.
//
// Order of the draws, seedling by seedling in list order:
//   1. one uniform u: the seedling establishes when u < establish;
//   2. an established plant draws its seed count: the mean is split into
//      c = ceil(fecundity / 16) equal parts, and each part is a Poisson
//      deviate by multiplication (uniforms multiplied until the product
//      falls to exp(-part) or below; the count is the number of factors
//      before that one); a mean of 0 draws nothing;
//   3. each seed draws its landing offset:
//      none:        no draw, offset (0, 0);
//      gaussian:    pairs of uniforms (u1, u2) -> (2 u1 - 1, 2 u2 - 1) until
//                   the point lies inside the unit disc (0 < s < 1); the
//                   polar method turns it into two independent normal
//                   deviates, the x and the y offset with standard
//                   deviation `scale` each;
//      exponential: the same pairs give a direction (the point over its
//                   length), then one uniform u3 the distance
//                   -scale * log(u3), exponential with mean `scale`.
//   Offsets are rounded to the nearest cell, halves away from zero.
//
// Where plants may establish (establishment_rules, all optional):
//   - a capacity K per cell, the same everywhere or read from a map: at most
//     K seedlings of a cell establish.  Before step 1 a seedling whose cell
//     already holds K plants fails without any draw, so the draws of every
//     later seedling move up the stream; the first seedlings of a cell in
//     list order are those decided.  A cell of capacity 0 takes no plant.
//   - a habitat map and a table of establishment probabilities by class:
//     step 1 compares u with the probability of the seedling's class
//     instead of `establish`.
// Maps are read like seed maps: the value of cell (x, y) is pixel (x, y),
// and a cell outside the image reads 0 (capacity 0, habitat class 0).
// Without rules the draws are exactly those listed above.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outcome.h"
#include "seedling_reader.h"

namespace seedbank::tools {

enum class dispersal_kernel { none, gaussian, exponential };

struct seed_rain_parameters {
    double establish = 1.0;
    double fecundity = 5.0;
    dispersal_kernel kernel = dispersal_kernel::gaussian;
    double scale = 10.0;  // cells
    int32_t seed = 1;     // the stream starts from seed word -seed
};

// Largest accepted values: a plant's seed count is drawn in O(fecundity)
// uniforms, and offsets beyond the field only lose seeds.
constexpr double largest_fecundity = 1000.0;
constexpr double largest_scale = 5000.0;

// What happened to the list's seedlings and their seeds.
struct seed_rain_tally {
    long long seedlings = 0;
    long long plants = 0;
    long long seeds_set = 0;
    long long seeds_off_field = 0;
    long long seeds_landed = 0;  // on the field, before saturation
    long long seeds_kept = 0;    // in the map, after saturation at 255
    long long seedlings_at_capacity = 0;  // failed without a draw: their cell was full
};

// --- Where plants may establish. ---

// Per-cell values of a map, capacities or habitat classes: the value of cell
// (x, y) is pixel (x, y) of the map; a cell outside the map reads 0.  Only
// pixels that can hold a cell of the field are kept.
struct cell_values {
    int width = 0;  // pixels kept in each direction, at most field_cells + 1
    int height = 0;
    std::vector<unsigned char> values;  // pixel (x, y) at values[y * width + x]

    bool covers(long long x, long long y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    int at(long long x, long long y) const
    {
        return covers(x, y) ? values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                     static_cast<std::size_t>(x)]
                            : 0;
    }
};

// A table of establishment probabilities by habitat class, read from a file
// of tab- or blank-separated text:
//
//   # comment lines start with '#'; blank lines are skipped
//   habitat  establish
//   1        0.25
//   2        0.8
//
// The header names the two columns; then one row per class, a whole number
// 0..255 and a probability 0..1 read as seedrain's --establish reads its
// value.  A class may be listed once; classes not listed have no
// probability.  A carriage return before a line feed is ignored.
struct establishment_table {
    std::string file;
    std::array<std::optional<double>, 256> probability;  // by class
};

// Parses a table's text.  Fails with failure::kind::schedule, the file, and
// the whole message "<file>:<line>: <what is wrong>" or "<file>: <what is
// wrong>".
outcome<establishment_table> parse_establishment_table(std::string_view text, const std::string &file);

// Reads and parses the table `path`; a file that cannot be read, is no
// regular file or is larger than a table can be is refused likewise.
outcome<establishment_table> read_establishment_table(const std::string &path);

struct habitat_rule {
    std::string file;  // the habitat map, for messages
    cell_values classes;
    establishment_table table;
};

// Refuses, with failure::kind::other naming the habitat map, a class of one
// of the cells 1..4999 that the table does not list, as winter does: "holds
// class C, which TABLE does not list", or, for a map that ends before cell
// (4999, 4999), "does not reach cell (4999, 4999): the cells beyond it are
// of class 0, which TABLE does not list".  A seedling of cell 5000 in either
// direction, which no map of the field holds, is checked when it is
// decided.
status check_habitat_classes(const habitat_rule &habitat);

struct establishment_rules {
    std::optional<int> capacity;              // every cell's capacity, 0..255
    std::optional<cell_values> capacity_map;  // or each cell's own
    std::optional<habitat_rule> habitat;      // establishment by habitat class
};

// --- The deviates, for the program and for tests. ---

// A stream of uniforms: ran1 on its own seed word.
struct uniform_stream {
    int32_t seed_word;
    double next();
};

// Natural logarithm of a positive finite x, and exp(-x) for x >= 0, from
// basic operations only (accurate to a few units in the last place).
double portable_log(double x);
double portable_exp_minus(double x);

// A Poisson deviate with mean `mean` (0 .. largest_fecundity).
long long poisson_deviate(uniform_stream &stream, double mean);

// A landing offset before rounding, in cells.
struct offset {
    double dx = 0.0;
    double dy = 0.0;
};
offset dispersal_offset(uniform_stream &stream, dispersal_kernel kernel, double scale);

// Rounds an offset component to the nearest cell, halves away from zero.
long long rounded_cells(double offset);

// --- The seedling list. ---

// Reads the list `list_path` and rains its seeds on `counts`, a field of
// 5000 x 5000 cells given as pixels[y][x], under `rules`.  Returns the
// tally, or fails with failure::kind::seedling_list, the list, and the whole
// message "<list>:<line>: <reason>" (a line longer than 4096 bytes is
// refused, and so is a seedling whose habitat class the table does not
// list), or "<list>: <reason>" when the list could not be read to its end: a
// list is never taken for shorter than it is.
outcome<seed_rain_tally> rain_seeds(const std::string &list_path, const seed_rain_parameters &parameters,
                                    unsigned char **pixels, const establishment_rules &rules = {});

}  // namespace seedbank::tools
