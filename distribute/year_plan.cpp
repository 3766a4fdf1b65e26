/*
 * Builds the year_plan from the options and the cohorts' probabilities, turns it into cohort runs,
 * and checks its files before the year. plan_year walks cohort_schedule alongside maps_read and
 * gives an output map only to steps with an output prefix. cohort_runs repeats that walk, so each
 * run's file_out lines up with maps_written. The habitat overload adds each cohort's per-class
 * values to those runs. prepare_year_files sorts every name into groups for the recovery and the
 * checks that keep outputs apart.
 */
#include "year_plan.h"

#include "cohort_schedule.h"
#include "distinct_files.h"
#include "georeference.h"
#include "recovery.h"

namespace seedbank::distribute {

year_plan plan_year(const winter_options &options, const cohort_probability_table &probabilities)
{
    year_plan plan;
    // Advances only on steps with an output prefix, so maps_written fills in order with no gaps
    // while k covers all six steps.
    std::size_t written = 0;
    for (std::size_t k = 0; k < plan.maps_read.size(); ++k) {
        const cohort_step &step = cohort_schedule[k];
        plan.maps_read[k] = in_directory(options.input_dir, seed_map_name(step.input_prefix, options.input_label));
        if (step.output_prefix != nullptr)
            plan.maps_written[written++] =
                in_directory(options.output_dir, seed_map_name(step.output_prefix, options.output_label));
    }
    // Each sidecar name is derived from its map's final path, so it sits in the same directory and
    // keeps the same order.
    for (std::size_t k = 0; k < plan.maps_read.size(); ++k)
        plan.sidecars_read[k] = sidecar_name(plan.maps_read[k]);
    for (std::size_t k = 0; k < plan.maps_written.size(); ++k)
        plan.sidecars_written[k] = sidecar_name(plan.maps_written[k]);
    plan.seedling_list = in_directory(options.output_dir, seedling_list_name(options.output_label));
    plan.stats_file = options.stats_file;
    plan.schedule_file = options.schedule_file;
    plan.habitat_file = options.habitat_file;
    plan.probabilities = probabilities;
    return plan;
}

// Default options leave both directories empty, so every name is bare and lies in the current
// directory.
year_plan built_in_plan(const std::string &input_label, const std::string &output_label)
{
    winter_options options;
    options.input_label = input_label;
    options.output_label = output_label;
    return plan_year(options, built_in_probabilities());
}

std::string schedule_name(const year_plan &plan)
{
    return plan.schedule_file.empty() ? "built-in" : plan.schedule_file;
}

std::vector<cohort_run> cohort_runs(const year_plan &plan)
{
    std::vector<cohort_run> runs;
    std::size_t written = 0;
    for (std::size_t k = 0; k < plan.maps_read.size(); ++k) {
        // The same count as in plan_year, so run k writes the map plan_year named for step k; a
        // step without an output prefix gets an empty file_out.
        const bool writes_map = cohort_schedule[k].output_prefix != nullptr;
        runs.push_back({cohort_schedule[k].header, plan.maps_read[k], writes_map ? plan.maps_written[written++] : "",
                        plan.probabilities[k].d_prob, plan.probabilities[k].pred, nullptr});
    }
    return runs;
}

std::vector<cohort_run> cohort_runs(const year_plan &plan, const std::shared_ptr<const habitat_map> &habitat)
{
    std::vector<cohort_run> runs = cohort_runs(plan);
    // Without either the map or the plan's classes, classes stays null and every cell uses the
    // run's own d_prob and pred.
    if (!habitat || !plan.habitats)
        return runs;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        auto classes = std::make_shared<cohort_classes>();
        classes->map = habitat;
        classes->listed = plan.habitats->listed;
        classes->schedule_file = plan.schedule_file;
        // Each class row holds one entry per cohort; run k takes entry k of every class, and all
        // runs share the one map.
        for (std::size_t habitat_class = 0; habitat_class < classes->probabilities.size(); ++habitat_class)
            classes->probabilities[habitat_class] = plan.habitats->classes[habitat_class][k];
        runs[k].classes = std::move(classes);
    }
    return runs;
}

std::vector<cohort_run> built_in_year(const std::string &input_label, const std::string &output_label)
{
    return cohort_runs(built_in_plan(input_label, output_label));
}

status prepare_year_files(const year_plan &plan)
{
    // The sidecars are read and written with their maps and checked with them.
    std::vector<std::string> maps_read(plan.maps_read.begin(), plan.maps_read.end());
    // Sidecars join their maps' groups, so each is recovered and checked exactly like its map.
    maps_read.insert(maps_read.end(), plan.sidecars_read.begin(), plan.sidecars_read.end());
    std::vector<std::string> maps_written(plan.maps_written.begin(), plan.maps_written.end());
    maps_written.insert(maps_written.end(), plan.sidecars_written.begin(), plan.sidecars_written.end());
    std::vector<std::string> other_outputs = {plan.seedling_list};
    std::vector<std::string> schedule;
    if (!plan.stats_file.empty())
        other_outputs.push_back(plan.stats_file);
    if (!plan.schedule_file.empty())
        schedule.push_back(plan.schedule_file);
    if (!plan.habitat_file.empty())
        schedule.push_back(plan.habitat_file);
    std::vector<std::string> outputs = maps_written;
    outputs.insert(outputs.end(), other_outputs.begin(), other_outputs.end());
    std::vector<std::string> every_file = maps_read;
    every_file.insert(every_file.end(), schedule.begin(), schedule.end());
    every_file.insert(every_file.end(), outputs.begin(), outputs.end());
    // Recovery runs over the directory of every file first, so leftovers of a killed run are put
    // right before any name is compared.
    if (status recovered = recover_directories_of(every_file); !recovered)
        return recovered;
    // The only check passed true, in line with the rule that a written map or sidecar may take a
    // read one's name.
    if (status apart = check_outputs_apart(maps_read, maps_written, true); !apart)
        return apart;
    if (status apart = check_outputs_apart(maps_read, other_outputs); !apart)
        return apart;
    // The schedule group also holds the habitat map, so, for example, --stats naming the schedule
    // file is refused here.
    return check_outputs_apart(schedule, outputs);
}

}  // namespace seedbank::distribute
