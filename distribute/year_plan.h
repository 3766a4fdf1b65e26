// The plan of one year: every file it reads and writes and the
// probabilities of its cohorts, made once from winter's options.  The
// checks before the year, the cohort runs (plain and fast), the list, the
// stats file and the commit all take their names from it.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "habitat.h"
#include "outcome.h"
#include "schedule_file.h"
#include "winter_options.h"

namespace seedbank::distribute {

struct year_plan {
    std::array<std::string, 6> maps_read;     // one per cohort, oldest first
    std::array<std::string, 5> maps_written;  // Dorm5 ... Dorm1 of the output year
    // Where each map's georeference lies ("MAP.aux.xml"), in the same order.
    std::array<std::string, 6> sidecars_read;
    std::array<std::string, 5> sidecars_written;
    std::string seedling_list;                // Seeds_YrOUT.dat
    std::string stats_file;                   // empty: no stats written
    std::string schedule_file;                // empty: the built-in schedule
    std::string habitat_file;                 // empty: no habitat map
    cohort_probability_table probabilities{};
    // The schedule's habitat classes, with a habitat map; else null.
    std::shared_ptr<const habitat_schedule> habitats;
};

// The year of `options` with the cohorts' `probabilities`: the maps in the
// input directory, the outputs in the output directory.
year_plan plan_year(const winter_options &options, const cohort_probability_table &probabilities);

// The built-in year of `input_label` to `output_label`, in the current
// directory.
year_plan built_in_plan(const std::string &input_label, const std::string &output_label);

// The schedule as the stats file names it: the file given, or "built-in".
std::string schedule_name(const year_plan &plan);

// One cohort run of the year: what distrib is given.
struct cohort_run {
    std::string header;    // printed before the cohort runs
    std::string file_in;   // the map read
    std::string file_out;  // the map written; empty: none
    float d_prob;
    float pred;
    // With a habitat map: each cell's values come from its class instead.
    std::shared_ptr<const cohort_classes> classes;
};

// The year's six cohort runs, oldest first.
std::vector<cohort_run> cohort_runs(const year_plan &plan);

// The same with the habitat map `habitat` and the plan's habitat classes.
std::vector<cohort_run> cohort_runs(const year_plan &plan, const std::shared_ptr<const habitat_map> &habitat);

// The cohort runs of the built-in year of `input_label` to `output_label`.
std::vector<cohort_run> built_in_year(const std::string &input_label, const std::string &output_label);

// Before anything is read: what killed runs left in the directories of
// every file of the year is put right, then the outputs are checked.  A map
// (or its sidecar) may replace the input map (or sidecar) of the same name
// (winter 7 7 replaces the maps of year 7); no other output may name an
// input (the list and the stats file no map or sidecar, no output the
// schedule file or the habitat map), and no two outputs one file.
status prepare_year_files(const year_plan &plan);

}  // namespace seedbank::distribute
