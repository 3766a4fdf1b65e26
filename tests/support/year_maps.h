// The six input maps of a year at several densities, for tests linked with
// winter_core: the maps are smaller than the field (cells beyond them hold
// no seed), and each density's maps follow from its size alone.
#pragma once
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "cohort_schedule.h"
#include "fixture_maps.h"

struct year_density {
    const char *name;
    int width, height;  // pixels; cells 1..width-1 x 1..height-1
    double filled;      // share of cells with seeds
    int least, most;    // seeds in a filled cell
};

inline const year_density year_densities[] = {
    {"Sparse", 900, 700, 0.01, 1, 5},
    {"Medium", 600, 500, 0.5, 1, 3},
    {"Dense", 500, 400, 1.0, 1, 19},
    {"Saturation", 90, 110, 1.0, 255, 255},
};

// Six input maps of year "1" in `directory`, each with its own contents.
inline void write_year_maps(const std::string &directory, const year_density &d)
{
    std::mt19937 random(static_cast<unsigned>(d.width * 7 + d.height));
    for (const seedbank::distribute::cohort_step &step : seedbank::distribute::cohort_schedule) {
        std::vector<int> counts(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height));
        std::uniform_real_distribution<double> share(0.0, 1.0);
        std::uniform_int_distribution<int> seeds(d.least, d.most);
        for (int &count : counts)
            count = share(random) < d.filled ? seeds(random) : 0;
        write_seed_map_file(directory + "/" + seedbank::distribute::seed_map_name(step.input_prefix, "1"), d.width,
                            d.height, [&](int x, int y) {
                                return counts[static_cast<std::size_t>(y) * static_cast<std::size_t>(d.width) +
                                              static_cast<std::size_t>(x)];
                            });
    }
}
