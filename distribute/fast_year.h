// The year's six cohort runs, fast: the same draws, decisions, messages and
// bytes as distrib, cohort by cohort, with the work spread over threads.
//
// - The deviates come as ranks among the schedule's twelve thresholds from a
//   rank_stream, made ahead by the producer threads.
// - The next cohort's map is read and decoded while the current one is
//   walked, into a column-major plane (x outer, as the walk reads it).
// - Each finished dormant map is compressed on its own thread while the
//   next cohort is walked.
// - Messages keep their order: text that follows a map still being written
//   is held until that map is written and closed, so a write that fails
//   stops the run exactly where the plain run would, with nothing printed
//   after the cohort line that precedes it.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "deviate_engine.h"
#include "distrib.h"
#include "habitat.h"
#include "outcome.h"
#include "output_file.h"
#include "rank_stream.h"
#include "year_plan.h"

namespace seedbank::distribute {

struct year_settings {
    int threads = 1;     // 1: no thread is started
    int png_level = -1;  // zlib's compression level; -1 its default
    int32_t seed_word = default_seed_word;
};

// The cores this process may run on (at least 1).
int available_cores();

// 1 - pred (formed in double from the single-precision pred) and d_prob of
// every run: the only values a deviate is ever compared with.  Runs with
// habitat classes give those of every class the schedule lists and the
// habitat map reaches instead, each distinct value once.
std::vector<double> year_thresholds(std::span<const cohort_run> runs);

// Whether a rank can tell the year's thresholds apart.  A year with more
// distinct thresholds (a habitat schedule of many classes, all different)
// is not one the fast year runs: the caller runs the plain cohort runs.
bool fast_year_takes(std::span<const cohort_run> runs);

// A seed map's cells as the walk reads them: column x (1..last_x) holds
// the counts of y = 1..last_y at (x - 1) * last_y + (y - 1).
struct cell_plane {
    int last_x = 0;
    int last_y = 0;
    std::vector<uint8_t> counts;
};

// The fate of one cohort's seeds from its cells, deciding each with ranks:
// a seed survives when its rank is at most `survive_index`, a survivor stays
// dormant when its rank is at most `dormant_index`.  Adds the germinations
// to `new_seed` (saturating at 255) and returns the cohort's account, as
// distrib's (`writes_map`: the dormant seeds are carried over into a map).
// Each cell's count is replaced by its dormant seeds (never more than the
// count), so the plane becomes the cohort's dormant map without a second
// one.
cohort_tally walk_cohort(unsigned char **new_seed, cell_plane &cells, rank_stream &stream, uint8_t survive_index,
                         uint8_t dormant_index, bool writes_map);

// The rank indices of each habitat class's two thresholds in one cohort.
struct class_indices {
    std::array<uint8_t, 256> survive{};
    std::array<uint8_t, 256> dormant{};
};

// The same walk with every cell deciding by the indices of its class in
// `classes` (column-major over the whole field, as habitat_map holds it);
// each class's account goes to `by_class`, and their sum is returned.
cohort_tally walk_cohort_classes(unsigned char **new_seed, cell_plane &cells, rank_stream &stream,
                                 const class_indices &indices, const habitat_map &classes, bool writes_map,
                                 class_tallies &by_class);

// Prints "Distributing:", runs the cohorts in order as distrib would and
// prints "Done."; every dormant map is written, closed and appended to
// `outputs` (pending until the caller commits them) when it returns.
// Returns each cohort's account.  Fails where the plain cohort runs fail,
// with what they printed before the failure printed and nothing else.
//
// Given a list request, the seedling list follows as the plain year writes
// it (write_year_list, seedling_grid.h: "Writing Data File" once the list
// is open), but with threads it is formatted and written on a thread of its
// own while the last map is still being compressed.  A failure of that map
// comes first, as in the plain order, and the list's temporary file is then
// dropped.
struct list_request {
    std::string name;       // the list's file
    long long written = 0;  // its lines, once written
};

// Runs with habitat classes also give each cohort's account per class, in
// `by_class` when given.  Fails with beyond_limit on a year fast_year_takes
// refuses.
outcome<std::vector<cohort_tally>> distribute_cohorts_fast(unsigned char **new_seeds, std::span<const cohort_run> runs,
                                                           const year_settings &settings,
                                                           std::vector<output_file> &outputs,
                                                           list_request *list = nullptr,
                                                           std::vector<class_tallies> *by_class = nullptr);

}  // namespace seedbank::distribute
