#!/usr/bin/env bash
# Runs the workflow on its habitat test configuration (config/test_habitat.yaml)
# in a scratch copy, with the built programs on PATH, and checks:
#   1. the keys habitat, capacity and establish_by_class are refused when
#      they are wrong, with the scenario and the key named, before anything
#      runs;
#   2. the run succeeds and everything it made agrees with itself
#      (check_workflow_results.py): the imported habitat and capacity maps
#      hold the grid's codes through their class tables, the stats' rows per
#      class add up to the totals, and no seed rain put more plants in a cell
#      than its capacity;
#   3. winter read the habitat map and seedrain the capacity and the table;
#   4. docs/three_habitats.py draws its picture from the results;
#   5. a finished run has nothing left to do.
# usage: run_habitat_workflow_test.sh SOURCE-DIR PROGRAM...
set -euo pipefail
refused_head='    start_list: config/habitats/start.dat
'
source "$(dirname "$0")/scratch_workflow.sh" "$@"

# 1. Wrong keys: each scenario below must be refused with the message given.
grid=config/rasters/three_habitats.asc
schedule="    schedule: config/schedules/three_habitats.tsv"
refused "habitat config/rasters/none.asc is no file" "    habitat: config/rasters/none.asc
$schedule"
refused "habitat needs a habitat schedule: schedule must name its file" "    habitat: $grid"
refused "habitat has no option 'class'" "    habitat: {file: $grid, class: config/habitats/land_cover.txt}
$schedule"
refused "habitat's classes must be a file" "    habitat: {file: $grid, classes: none.txt}
$schedule"
refused "habitat config/habitats/meadow.png is a seed map, used as it is: it takes no option of fieldmap import" \
    "    habitat: {file: config/habitats/meadow.png, band: 1}
$schedule"
refused "capacity must be a whole number from 0 to 255, or a raster, not 256" "    capacity: 256"
refused "capacity must be a whole number from 0 to 255, or a raster, not 2.5" "    capacity: 2.5"
refused "capacity must be a whole number from 0 to 255, or a raster, not True" "    capacity: true"
refused "capacity config/rasters/none.asc is no file" "    capacity: config/rasters/none.asc"
refused "capacity's clamp needs a scale" "    capacity: {file: $grid, clamp: true}"
refused "establish_by_class needs habitat, the map of the classes" "    establish_by_class: config/habitats/establish.tsv"
refused "establish_by_class none.tsv is no file" "    habitat: $grid
$schedule
    establish_by_class: none.tsv"
refused "establish_by_class and seedrain's establish exclude each other" "    habitat: $grid
$schedule
    establish_by_class: config/habitats/establish.tsv
    seedrain: {establish: 0.5}"
rm config/refused.yaml refused.log
[ ! -e results ] || fail "a refused configuration made results"

# 2. The run and its consistency.
snakemake --cores 2 --configfile config/test_habitat.yaml >>snakemake.log 2>&1 || fail "the habitat run"
"${python[@]}" "$source_dir/tests/workflow/check_workflow_results.py" . config/test_habitat.yaml ||
    fail "the checks"

# 3. The options reached the programs: winter's stats carry the habitat
# column, and every seed rain counted the seedlings refused at capacity.
for stats in results/*/rep*/stats/*.csv; do
    head -n 1 "$stats" | grep -q ',habitat,floor_seedling$' || fail "$stats: no habitat column"
done
for log in results/*/rep*/logs/seedrain_*.log; do
    grep -q '^Seedlings refused at capacity: ' "$log" || fail "$log: no capacity in the account"
done
grep -q '^Seedlings refused at capacity: [1-9]' results/meadow/rep1/logs/seedrain_1.log ||
    fail "capacity 1 refused no seedling of the 60 in year 1"

# 4. The README's picture is drawn by docs/three_habitats.py from such results.
"${python[@]}" "$source_dir/docs/three_habitats.py" results three_habitats.png habitats meadow ||
    fail "docs/three_habitats.py"
"${python[@]}" -c 'import sys; from PIL import Image; sys.exit(Image.open("three_habitats.png").size != (800, 500))' ||
    fail "docs/three_habitats.py drew no 800 x 500 picture"

# 5. Nothing left to do.
snakemake -n --cores 2 --configfile config/test_habitat.yaml 2>&1 | grep -q "Nothing to be done" ||
    fail "a finished run still has jobs to do"
echo "habitat workflow test passed"
