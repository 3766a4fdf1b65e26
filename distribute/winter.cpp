// winter [options] input-label output-label: advances the seed bank by one year.
//
// Reads the six seed maps of the input year, decides the fate of every seed
// cohort by cohort, oldest first, and writes the five maps of the dormant
// seeds and the list of new seedlings under the output label.  Every output
// is written to a temporary file and all of them are put in place together
// once the whole year succeeded, so a failed run replaces nothing.  The
// georeference the input maps carry goes to the maps written, in sidecars
// committed with them.
//
// Options choose the stream's starting seed, a cohort schedule from a file,
// the directories maps are read from and written to, and a stats file; see
// winter_options.h.  Without them the run is the one described above.
#include <malloc.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "beta.h"
#include "command_line.h"
#include "distrib.h"
#include "fast_year.h"
#include "field.h"
#include "georeference.h"
#include "habitat.h"
#include "output_file.h"
#include "owners.h"
#include "program_edge.h"
#include "schedule_file.h"
#include "seedling_grid.h"
#include "seedling_list.h"
#include "speed_options.h"
#include "winter_options.h"
#include "year_plan.h"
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
    .description = "Advances the seed bank by one year.  Reads the six seed maps of the input year,\n"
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

// The schedule file's contents, or the built-in schedule.  A habitat map
// and a schedule with a habitat column go together.
outcome<schedule_contents> chosen_schedule(const winter_options &options)
{
    if (options.schedule_file.empty()) {
        if (!options.habitat_file.empty())
            return argument_failure("--habitat needs a schedule with a habitat column (--schedule)");
        schedule_contents built_in;
        built_in.cohorts = built_in_probabilities();
        return built_in;
    }
    outcome<schedule_contents> read = read_schedule_contents(options.schedule_file);
    if (!read)
        return read;
    const std::string &file = options.schedule_file;
    if (read.value().habitats && options.habitat_file.empty())
        return failure{failure::kind::schedule, file,
                       file + ":" + std::to_string(read.value().header_line) + ": " + habitat_column_without_map};
    if (!read.value().habitats && !options.habitat_file.empty())
        return failure{failure::kind::schedule, file,
                       file + ":" + std::to_string(read.value().header_line) +
                           ": --habitat needs a habitat column in the schedule"};
    return read;
}

// The plain cohort runs, one after the other.
outcome<std::array<cohort_tally, 6>> distribute_cohorts(unsigned char **new_seeds, const std::vector<cohort_run> &runs,
                                                        std::vector<output_file> &outputs,
                                                        std::vector<class_tallies> &by_class)
{
    std::array<cohort_tally, 6> tallies;
    std::printf("Distributing:\n");
    for (std::size_t k = 0; k < tallies.size(); ++k) {
        std::printf("%s", runs[k].header.c_str());
        class_tallies *cohort_classes = nullptr;
        if (runs[k].classes)
            cohort_classes = &by_class.emplace_back();
        outcome<cohort_tally> ran = distrib(new_seeds, runs[k].file_in, runs[k].file_out, runs[k].d_prob,
                                            runs[k].pred, outputs, runs[k].classes.get(), cohort_classes);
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
    std::vector<class_tallies> by_class;  // with a habitat map
};

// The plain year: one cohort after the other, then the list.
outcome<year_work> plain_year(unsigned char **new_seeds, const std::vector<cohort_run> &runs, const year_plan &plan,
                              std::vector<output_file> &outputs)
{
    std::vector<class_tallies> by_class;
    by_class.reserve(runs.size());
    outcome<std::array<cohort_tally, 6>> tallies = distribute_cohorts(new_seeds, runs, outputs, by_class);
    if (!tallies)
        return tallies.error();
    const outcome<long long> listed = write_year_list(new_seeds, plan.seedling_list, outputs, false, [](bool opened) {
        if (opened)
            std::printf("Writing Data File\n");
        return status{};
    });
    if (!listed)
        return listed.error();
    return year_work{tallies.value(), listed.value(), std::move(by_class)};
}

// The same year on the fast paths (fast_year.h): the same draws, messages
// and bytes.
outcome<year_work> year_on_threads(unsigned char **new_seeds, const std::vector<cohort_run> &runs,
                                   const year_plan &plan, const year_settings &settings,
                                   std::vector<output_file> &outputs)
{
    list_request list{plan.seedling_list};
    year_work work;
    outcome<std::vector<cohort_tally>> ran =
        distribute_cohorts_fast(new_seeds, runs, settings, outputs, &list, &work.by_class);
    if (!ran)
        return ran.error();
    std::copy(ran.value().begin(), ran.value().end(), work.tallies.begin());
    work.listed = list.written;
    return work;
}

// The sidecars of the five maps written: the georeference the input maps
// agree on, or none (a stale sidecar beside a map is then replaced by the
// neutral one).  Refused, before any map is read, when the inputs disagree
// or a sidecar cannot be read.  Opened now, like the stats file, so that a
// sidecar that cannot be written is known before the year's work.
outcome<std::vector<output_file>> open_sidecars(const year_plan &plan)
{
    const outcome<std::optional<georeference>> place = agreed_georeference(plan.maps_read);
    if (!place)
        return place.error();
    std::vector<output_file> sidecars;
    for (const std::string &map : plan.maps_written) {
        outcome<std::optional<output_file>> sidecar = write_sidecar(map, place.value());
        if (!sidecar)
            return sidecar.error();
        if (sidecar.value())
            sidecars.push_back(std::move(*sidecar.value()));
    }
    return sidecars;
}

// The stats file joins the year's outputs, committed with them.
void write_stats(output_file &stats, const year_record &record, std::vector<output_file> &outputs)
{
    write_year_stats(stats.stream(), record);
    outputs.push_back(std::move(stats));
}

int run_year(const winter_options &options, year_settings settings)
{
    if (status directories = check_directories(options); !directories)
        return report_failure(directories.error());
    const outcome<schedule_contents> schedule = chosen_schedule(options);
    if (!schedule)
        return report_failure(schedule.error());
    year_plan plan = plan_year(options, schedule.value().cohorts);
    plan.habitats = schedule.value().habitats;
    // A year killed half committed is rolled back before anything is read.
    if (status prepared = prepare_year_files(plan); !prepared)
        return report_failure(prepared.error());
    outcome<std::vector<output_file>> sidecars = open_sidecars(plan);
    if (!sidecars)
        return report_failure(sidecars.error());
    // The habitat map is read, and its classes checked against the
    // schedule, before any seed map.
    std::shared_ptr<const habitat_map> habitat;
    if (!plan.habitat_file.empty()) {
        outcome<habitat_map> read = read_habitat_map(plan.habitat_file);
        if (!read)
            return report_failure(read.error());
        if (status listed = check_habitat_classes(read.value(), *plan.habitats, plan.schedule_file); !listed)
            return report_failure(listed.error());
        habitat = std::make_shared<const habitat_map>(std::move(read.value()));
    }
    const std::vector<cohort_run> runs = cohort_runs(plan, habitat);
    // The stats file is opened before the work too, so that a name that
    // cannot be written is known before the year's work.
    std::optional<output_file> stats;
    if (!plan.stats_file.empty()) {
        outcome<output_file> opened = open_output(plan.stats_file);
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

    owned_cmatrix new_seeds(1, field_cells, 1, field_cells);
    if (!new_seeds.allocated())
        return report_failure(new_seeds.allocated().error());

    std::printf("\nClearing out Matrix ....\n");
    clear_grid(new_seeds.get());
    std::printf("Done.\n\n");

    std::vector<output_file> outputs;
    // A habitat schedule with more distinct values than a rank can tell
    // apart runs on the plain cohort runs: the same bytes, at their speed.
    const bool plain = use_reference_paths || !fast_year_takes(runs);
    const outcome<year_work> year = plain ? plain_year(new_seeds.get(), runs, plan, outputs)
                                          : year_on_threads(new_seeds.get(), runs, plan, settings, outputs);
    if (!year)
        return report_failure(year.error());
    if (stats) {
        year_record record;
        record.input_label = options.input_label;
        record.output_label = options.output_label;
        record.seed = options.seed;
        record.schedule = schedule_name(plan);
        record.probabilities = plan.probabilities;
        record.cohorts = year.value().tallies;
        record.seedlings_listed = year.value().listed;
        if (habitat) {
            record.habitats = plan.habitats;
            record.present = habitat->present;
            record.by_class = year.value().by_class;
        }
        write_stats(*stats, record, outputs);
    }
    for (output_file &sidecar : sidecars.value())
        outputs.push_back(std::move(sidecar));
    if (status committed = commit_outputs(outputs); !committed)
        return report_failure(committed.error());
    std::printf("Done.\n\n");
    std::printf("\nThe total number of new seeds: %lld\n", year.value().listed);
    return 0;
}

int run_winter(const command_line &line)
{
    const outcome<winter_options> options = winter_options_from(line);
    if (!options)
        return report_failure(options.error());
    year_settings settings;
    if (status speed = year_settings_from(line, settings); !speed)
        return report_failure(speed.error());
    if (!apply_quiet_option(winter_program, line))
        return 1;
    return run_year(options.value(), settings);
}

}  // namespace

int main(int argc, char **argv)
{
    return program_main(winter_program, argc, argv, run_winter);
}
