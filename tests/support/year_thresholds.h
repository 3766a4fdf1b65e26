// The thresholds of the built-in year, for tests linked with winter_core.
#pragma once
#include <vector>

#include "fast_year.h"

// The year's twelve thresholds: 1 - pred (in double, from the float) and
// d_prob (as float) of the six cohorts.
inline std::vector<double> year_thresholds()
{
    return seedbank::distribute::year_thresholds(seedbank::distribute::built_in_year("1", "2"));
}
