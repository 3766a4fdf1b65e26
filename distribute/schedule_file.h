// Cohort schedules read from a file: the six cohorts' d_prob and pred.
//
// The file is tab-separated text with a header line naming its columns.
// `d_prob` and `pred` are required; `cohort` is optional:
//
//   cohort  d_prob  pred         d_prob  pred
//   dorm5   0.48    0.8          0.48    0.8
//   ...                          ...
//   fresh   0.75    0.4          0.75    0.4
//
// With a `cohort` column the six rows are keyed by name (dorm5, dorm4, dorm3,
// dorm2, dorm1, fresh) in any order, each exactly once; without it the six
// rows are the cohorts oldest first.  Every value is parsed to single
// precision exactly as a C float literal of the same text would be (strtof),
// and must lie in [0, 1].  Blank lines and lines starting with '#' are
// skipped; a carriage return before a line feed is ignored.
//
// An optional `habitat` column gives every habitat class its own cohorts
// (winter --habitat).  It needs the `cohort` column: the rows are keyed by
// (habitat, cohort), in any order, each pair once, and every class listed
// has a row for each of the six cohorts.  Habitat values are whole numbers
// 0..255 in plain digits.
//
//   habitat  cohort  d_prob  pred
//   0        dorm5   0.48    0.8
//   ...
//   2        fresh   0.6     0.3
#pragma once
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "outcome.h"

namespace seedbank::distribute {

struct cohort_probabilities {
    float d_prob;  // a seed that survived predation stays dormant
    float pred;    // a seed is lost to predation
};

// Oldest first, in the order the year runs the cohorts.
using cohort_probability_table = std::array<cohort_probabilities, 6>;

// The cohorts' names in the schedule file (and the stats file), oldest first.
inline constexpr std::array<const char *, 6> cohort_names = {"dorm5", "dorm4", "dorm3", "dorm2", "dorm1", "fresh"};

// The cohorts of every habitat class a schedule with a habitat column lists.
struct habitat_schedule {
    std::array<bool, 256> listed{};
    std::array<cohort_probability_table, 256> classes{};
    std::array<int, 256> first_line{};  // the line of the class's first row
};

// What a schedule file holds: the six cohorts, or, with a habitat column,
// the six cohorts of every class it lists.
struct schedule_contents {
    int header_line = 0;
    cohort_probability_table cohorts{};          // without a habitat column
    std::shared_ptr<const habitat_schedule> habitats;  // with one; else null
};

// The reason a schedule with a habitat column is refused where no habitat
// map is given, after "<file_name>:<header line>: ".
inline constexpr const char *habitat_column_without_map = "a habitat column needs a habitat map (--habitat)";

// The probabilities compiled into winter.
cohort_probability_table built_in_probabilities();

// Parses the text of a schedule file, with or without a habitat column.
// Refusals as parse_schedule's; with a habitat column also a column without
// the cohort column, a habitat that is not 0..255, a (habitat, cohort) pair
// twice, a class without all six cohorts (located at the class's first
// row) and a file without rows.
outcome<schedule_contents> parse_schedule_contents(std::string_view text, const std::string &file_name);

// Reads and parses the schedule file `path` likewise.
outcome<schedule_contents> read_schedule_contents(const std::string &path);

// Parses the text of a schedule file without a habitat column (one with it
// is refused at its header line).  Returns the table, or fails with
// failure::kind::schedule, the file `file_name` and the reason
// "<file_name>:<line>: <what is wrong>" (or "<file_name>: <what is wrong>").
outcome<cohort_probability_table> parse_schedule(std::string_view text, const std::string &file_name);

// Reads and parses the schedule file `path`; a file that cannot be read is
// refused likewise with "<path>: <system's reason>".
outcome<cohort_probability_table> read_schedule_file(const std::string &path);

}  // namespace seedbank::distribute
