// winter [options] input-label output-label: advances the seed bank by one year.
//
// Reads the six seed maps of the input year, decides the fate of every seed
// cohort by cohort, oldest first, and writes the five maps of the dormant
// seeds and the list of new seedlings under the output label.  Every output
// is written to a temporary file and all of them are put in place together
// once the whole year succeeded, so a failed run replaces nothing.
//
// Options choose the stream's starting seed, a cohort schedule from a file,
// the directories maps are read from and written to, and a stats file; see
// winter_options.h.  Without them the run is the one described above.
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "beta.h"
#include "cohort_schedule.h"
#include "command_line.h"
#include "distinct_files.h"
#include "distrib.h"
#include "fast_year.h"
#include "output_file.h"
#include "owners.h"
#include "program_edge.h"
#include "recovery.h"
#include "schedule_file.h"
#include "seedling_grid.h"
#include "seedling_list.h"
#include "speed_options.h"
#include "winter_options.h"
#include "year_stats.h"

using namespace seedbank;
using namespace seedbank::distribute;

namespace {

// The reference build runs the plain cohort runs, one ibeta deviate at a
// time, on one thread.
#ifdef SEEDBANK_REFERENCE_PATHS
constexpr bool use_reference_paths = true;
#else
constexpr bool use_reference_paths = false;
#endif

std::vector<option_description> program_options()
{
    std::vector<option_description> options = {help_option(), version_option(), quiet_option()};
    for (const option_description &option : scenario_options())
        options.push_back(option);
    options.push_back(threads_option());
    options.push_back(png_level_option());
    return options;
}

const seedbank::program_description winter_program = {
    .name = "winter",
    .usage = "usage: winter input-label output-label\n",
    .synopsis = "input-label output-label",
    .description =
        "Advances the seed bank by one year.  Reads the six seed maps of the input year,\n"
        "Dorm5_YrIN.png, Dorm4_YrIN.png, ... Dorm1_YrIN.png and Seeds_YrIN.png (IN is\n"
        "input-label), decides the fate of every seed cohort by cohort, oldest first, and\n"
        "writes the seed maps of the dormant seeds, Dorm1_YrOUT.png ... Dorm5_YrOUT.png,\n"
        "and the list of new seedlings, Seeds_YrOUT.dat (OUT is output-label).  The\n"
        "outputs replace earlier files only once the whole year succeeded.  Progress is\n"
        "printed on standard output.  The options run a scenario: another seed of the\n"
        "year's random stream, another schedule, other directories, and a stats file;\n"
        "without them every output is that of the built-in year.\n",
    .options = program_options(),
    .required_arguments = 2,
    .exit_status = "  0  the year was written\n"
                   "  1  a seed map could not be read, an output could not be written, or the\n"
                   "     command line was wrong; no output was replaced\n",
};

failure argument_failure(const std::string &problem)
{
    return {failure::kind::argument, "", problem};
}

// The directories the options name exist, before anything is read or written.
status check_directories(const winter_options &options)
{
    for (const auto &[what, directory] : {std::pair{"input", options.input_dir}, {"output", options.output_dir}})
        if (!directory.empty())
            if (const std::optional<std::string> problem = directory_problem(directory))
                return argument_failure(std::string(what) + " directory " + directory + ": " + *problem);
    return {};
}

// The schedule file's probabilities, or the built-in ones.
outcome<cohort_probability_table> chosen_probabilities(const winter_options &options)
{
    if (options.schedule_file.empty())
        return built_in_probabilities();
    std::string reason;
    const std::optional<cohort_probability_table> table = read_schedule_file(options.schedule_file, reason);
    if (!table)
        return argument_failure(reason);
    return *table;
}

std::string output_path(const winter_options &options, const std::string &name)
{
    return in_directory(options.output_dir, name);
}

// The year's six cohort runs: their maps and probabilities.
std::vector<cohort_run> cohort_runs(const winter_options &options, const cohort_probability_table &probabilities)
{
    std::vector<cohort_run> runs;
    for (std::size_t k = 0; k < probabilities.size(); ++k) {
        const cohort_step &step = cohort_schedule[k];
        runs.push_back({step.header,
                        in_directory(options.input_dir, seed_map_name(step.input_prefix, options.input_label)),
                        step.output_prefix != nullptr
                            ? output_path(options, seed_map_name(step.output_prefix, options.output_label))
                            : "",
                        probabilities[k].d_prob, probabilities[k].pred});
    }
    return runs;
}

// The plain cohort runs, one after the other.
outcome<std::array<cohort_tally, 6>> distribute_cohorts(unsigned char **new_seeds, const std::vector<cohort_run> &runs,
                                                        std::vector<output_file> &outputs)
{
    std::array<cohort_tally, 6> tallies;
    std::printf("Distributing:\n");
    for (std::size_t k = 0; k < tallies.size(); ++k) {
        std::printf("%s", runs[k].header.c_str());
        outcome<cohort_tally> ran =
            distrib(new_seeds, runs[k].file_in, runs[k].file_out, runs[k].d_prob, runs[k].pred, outputs);
        if (!ran)
            return ran.error();
        tallies[k] = ran.value();
    }
    std::printf("Done.\n\n");
    return tallies;
}

// The six cohorts and the seedling list.
struct year_work {
    std::array<cohort_tally, 6> tallies;
    long long listed = 0;
};

// Writes the grid as the seedling list, pending with the other outputs.
// Returns the number of seedlings written.
outcome<long long> write_list(unsigned char **new_seeds, const std::string &seeds_out,
                              std::vector<output_file> &outputs)
{
    give_empty_grid_one_seedling(new_seeds);
    outcome<output_file> list = open_seedling_list(seeds_out);
    if (!list)
        return list.error();
    std::printf("Writing Data File\n");
    const long long total = write_seedling_grid(list.value().stream(), new_seeds);
    outputs.push_back(std::move(list.value()));
    return total;
}

// The plain year: one cohort after the other, then the list.
outcome<year_work> plain_year(unsigned char **new_seeds, const std::vector<cohort_run> &runs,
                              const std::string &list_name, std::vector<output_file> &outputs)
{
    outcome<std::array<cohort_tally, 6>> tallies = distribute_cohorts(new_seeds, runs, outputs);
    if (!tallies)
        return tallies.error();
    const outcome<long long> listed = write_list(new_seeds, list_name, outputs);
    if (!listed)
        return listed.error();
    return year_work{tallies.value(), listed.value()};
}

// The same year on the fast paths (fast_year.h): the same draws, messages
// and bytes.
outcome<year_work> year_on_threads(unsigned char **new_seeds, const std::vector<cohort_run> &runs,
                                   const std::string &list_name, const year_settings &settings,
                                   std::vector<output_file> &outputs)
{
    list_request list{list_name};
    outcome<std::vector<cohort_tally>> ran = distribute_cohorts_fast(new_seeds, runs, settings, outputs, &list);
    if (!ran)
        return ran.error();
    year_work work;
    std::copy(ran.value().begin(), ran.value().end(), work.tallies.begin());
    work.listed = list.written;
    return work;
}

// The stats file joins the year's outputs, committed with them.
void write_stats(output_file &stats, const year_record &record, std::vector<output_file> &outputs)
{
    write_year_stats(stats.stream(), record);
    outputs.push_back(std::move(stats));
}

// The six maps the year reads.
std::vector<std::string> map_inputs(const std::vector<cohort_run> &runs)
{
    std::vector<std::string> inputs;
    for (const cohort_run &run : runs)
        inputs.push_back(run.file_in);
    return inputs;
}

// The five maps the year writes.
std::vector<std::string> map_outputs(const std::vector<cohort_run> &runs)
{
    std::vector<std::string> outputs;
    for (const cohort_run &run : runs)
        if (!run.file_out.empty())
            outputs.push_back(run.file_out);
    return outputs;
}

// Before anything is read: what killed runs left in the directories of
// every file of the year is put right, then the outputs are checked.  A map
// may replace the input map of the same name (winter 7 7 replaces the maps
// of year 7); no other output may name an input (the list and the stats
// file no map, no output the schedule file), and no two outputs one file.
status prepare_year_files(const winter_options &options, const std::vector<cohort_run> &runs,
                          const std::string &list_name)
{
    const std::vector<std::string> maps_read = map_inputs(runs);
    const std::vector<std::string> maps_written = map_outputs(runs);
    std::vector<std::string> other_outputs = {list_name};
    std::vector<std::string> schedule;
    if (!options.stats_file.empty())
        other_outputs.push_back(options.stats_file);
    if (!options.schedule_file.empty())
        schedule.push_back(options.schedule_file);
    std::vector<std::string> outputs = maps_written;
    outputs.insert(outputs.end(), other_outputs.begin(), other_outputs.end());
    std::vector<std::string> every_file = maps_read;
    every_file.insert(every_file.end(), schedule.begin(), schedule.end());
    every_file.insert(every_file.end(), outputs.begin(), outputs.end());
    if (status recovered = recover_directories_of(every_file); !recovered)
        return recovered;
    if (status apart = check_outputs_apart(maps_read, maps_written, true); !apart)
        return apart;
    if (status apart = check_outputs_apart(maps_read, other_outputs); !apart)
        return apart;
    return check_outputs_apart(schedule, outputs);
}

int run_year(const winter_options &options, year_settings settings)
{
    if (status directories = check_directories(options); !directories)
        return report_failure(directories.error());
    const outcome<cohort_probability_table> probabilities = chosen_probabilities(options);
    if (!probabilities)
        return report_failure(probabilities.error());
    const std::vector<cohort_run> runs = cohort_runs(options, probabilities.value());
    const std::string list_name = output_path(options, seedling_list_name(options.output_label));
    // A year killed half committed is rolled back before anything is read.
    if (status prepared = prepare_year_files(options, runs, list_name); !prepared)
        return report_failure(prepared.error());
    // The stats file is opened first, so that a name that cannot be written
    // is known before the year's work.
    std::optional<output_file> stats;
    if (!options.stats_file.empty()) {
        outcome<output_file> opened = open_output(options.stats_file);
        if (!opened)
            return report_failure(opened.error());
        stats = std::move(opened.value());
    }
    start_beta_stream(-options.seed);
    settings.seed_word = -options.seed;
    // Planes and maps of 25 MB are freed on one thread and made on another;
    // a fixed threshold keeps every such block in its own mapping, returned
    // to the system when freed, instead of letting the heaps of the threads
    // grow by a plane each.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);

    owned_cmatrix new_seeds(1, field_side, 1, field_side);

    std::printf("\nClearing out Matrix ....\n");
    clear_grid(new_seeds.get());
    std::printf("Done.\n\n");

    std::vector<output_file> outputs;
    const outcome<year_work> year = use_reference_paths
                                        ? plain_year(new_seeds.get(), runs, list_name, outputs)
                                        : year_on_threads(new_seeds.get(), runs, list_name, settings, outputs);
    if (!year)
        return report_failure(year.error());
    if (stats) {
        const year_record record{options.input_label,
                                 options.output_label,
                                 options.seed,
                                 options.schedule_file.empty() ? "built-in" : options.schedule_file,
                                 probabilities.value(),
                                 year.value().tallies,
                                 year.value().listed};
        write_stats(*stats, record, outputs);
    }
    if (status committed = commit_outputs(outputs); !committed)
        return report_failure(committed.error());
    std::printf("Done.\n\n");
    std::printf("\nThe total number of new seeds: %lld\n", year.value().listed);
    return 0;
}

int run_winter(const command_line &line)
{
    std::string problem;
    const std::optional<winter_options> options = winter_options_from(line, problem);
    if (!options) {
        std::fprintf(stderr, "winter: %s\n", problem.c_str());
        std::fputs(winter_program.usage.c_str(), stderr);
        return 1;
    }
    year_settings settings;
    if (status speed = year_settings_from(line, settings); !speed) {
        std::fprintf(stderr, "winter: %s\n", speed.error().reason.c_str());
        std::fputs(winter_program.usage.c_str(), stderr);
        return 1;
    }
    if (!apply_quiet_option(winter_program, line))
        return 1;
    return run_year(*options, settings);
}

}  // namespace

int main(int argc, char **argv)
{
    return program_main(winter_program, argc, argv, run_winter);
}
