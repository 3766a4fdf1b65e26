// The stats file of one year: a CSV record of what became of every cohort.
//
// A header line, then one row per cohort, oldest first, and a last row
// "all" with the sums over the cohorts:
//
//   input_label,output_label,seed,schedule,cohort,d_prob,pred,seeds_read,
//   lost_to_predation,germinated,dormant,carried_over,seedlings_kept,
//   floor_seedling
//
// seed is the run's starting seed, schedule the schedule file as given (or
// "built-in"), d_prob and pred the cohort's probabilities with nine
// significant digits (enough to read back the same single-precision value;
// empty in the row "all").  The counts are those of cohort_tally.  In the
// row "all", seedlings_kept is the number of seedlings in the year's list:
// the sum of the cohorts' seedlings_kept, or 1 when no seed germinated and
// the list holds the one seedling of the floor.  floor_seedling is 1 in
// every row of such a year (no seed germinated, the floor seedling was
// placed), else 0.  Text fields are quoted when they hold a comma, a quote
// or a line break (quotes doubled).
//
// A year run with a habitat map adds a column, habitat, after
// seedlings_kept (floor_seedling stays last):
// the rows above leave it empty (all classes), and after them come one row
// per cohort (oldest first) and habitat class (ascending), for every class
// present in the habitat map (and any other class whose cells read seeds),
// with that class's d_prob and pred and the account of its cells; their
// seedlings_kept are the germinations the grid took in on those cells.
// Without a habitat map the file is as above.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "distrib.h"
#include "habitat.h"
#include "schedule_file.h"

namespace seedbank::distribute {

struct year_record {
    std::string input_label;
    std::string output_label;
    int32_t seed = 0;
    std::string schedule;  // the file given, or "built-in"
    cohort_probability_table probabilities{};
    std::array<cohort_tally, 6> cohorts{};
    long long seedlings_listed = 0;
    // With a habitat map: the schedule's classes, the classes present in
    // the map and each cohort's account per class (oldest first).
    std::shared_ptr<const habitat_schedule> habitats;
    std::array<bool, 256> present{};
    std::vector<class_tallies> by_class;
};

// `text` as one CSV field.
std::string csv_field(const std::string &text);

void write_year_stats(FILE *stream, const year_record &record);

}  // namespace seedbank::distribute
