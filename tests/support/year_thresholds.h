// The thresholds of the built-in year, for tests linked with winter_core.
#pragma once
#include <cstdlib>
#include <vector>

#include "deviate_engine.h"
#include "fast_year.h"

// The year's twelve thresholds: 1 - pred (in double, from the float) and
// d_prob (as float) of the six cohorts.
inline std::vector<double> year_thresholds()
{
    return seedbank::distribute::year_thresholds(seedbank::distribute::built_in_year("1", "2"));
}

// The ranks among `thresholds`, which a test gives within the limit.
inline seedbank::threshold_ranks ranks_among(std::vector<double> thresholds)
{
    seedbank::outcome<seedbank::threshold_ranks> made = seedbank::threshold_ranks::make(std::move(thresholds));
    if (!made)
        std::abort();
    return std::move(made.value());
}

// The ranks among the built-in year's thresholds.
inline seedbank::threshold_ranks year_ranks()
{
    return ranks_among(year_thresholds());
}
