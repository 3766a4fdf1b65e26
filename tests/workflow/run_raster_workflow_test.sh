#!/usr/bin/env bash
# Runs the workflow on its raster test configuration (config/test_raster.yaml)
# in a scratch copy, with the built programs on PATH, and checks:
#   1. the keys start_raster and export are refused when they are wrong,
#      with the scenario and the key named, before anything runs;
#   2. the run succeeds and everything it made agrees with itself and with
#      the shipped grid (check_workflow_results.py): year 1's counts are the
#      grid's, every map of every year and every GeoTIFF lies where the grid
#      lies;
#   3. gdalinfo reads the GeoTIFF's origin and cell size as the grid's header
#      gives them;
#   4. a finished run has nothing left to do.
# usage: run_raster_workflow_test.sh SOURCE-DIR PROGRAM...
set -euo pipefail
source "$(dirname "$0")/scratch_workflow.sh" "$@"

# 1. Wrong keys: each scenario below must be refused with the message given.
grid=config/rasters/test_field.asc
refused "start_raster and density exclude each other" "    start_raster: $grid
    density: 30"
refused "start_raster and start_list exclude each other" "    start_list: config/test.yaml
    start_raster: $grid"
refused "start_raster config/rasters/missing.asc is no file" "    start_raster: config/rasters/missing.asc"
refused "start_raster has no option 'bands'" "    start_raster: {file: $grid, bands: 2}"
refused "start_raster's band must be a whole number from 1, not 0" "    start_raster: {file: $grid, band: 0}"
refused "start_raster's clamp needs a scale" "    start_raster: {file: $grid, clamp: true}"
refused "start_raster's classes must be a file" "    start_raster: {file: $grid, classes: none.txt}"
refused "start_raster's classes and scale exclude each other" "    start_raster: {file: $grid, scale: 2, classes: config/test.yaml}"
refused "export's years must be a list of years from 1 to 3, not [0, 1]" "    start_raster: $grid
    export: {years: [0, 1]}"
refused "export's years must be a list of years from 1 to 3, not [4]" "    start_raster: $grid
    export: {years: [4]}"
refused "export's maps must be a list of Seeds, Dorm1" "    start_raster: $grid
    export: {years: [1], maps: [Dorm6]}"
refused "export has no key 'year'" "    start_raster: $grid
    export: {year: [1]}"
rm config/refused.yaml refused.log
[ ! -e results ] || fail "a refused configuration made results"

# 2. The run and its consistency.
snakemake --cores 2 --configfile config/test_raster.yaml >>snakemake.log 2>&1 || fail "the raster run"
"${python[@]}" "$source_dir/tests/workflow/check_workflow_results.py" . config/test_raster.yaml ||
    fail "the checks"

# 3. The grid's header says: lower left corner (512340, 5703210), 6 rows of
# 5 m, so the upper left corner lies at (512340, 5703240).
for tif in results/field/rep1/geotiff/*.tif; do
    info=$(gdalinfo "$tif")
    grep -qF "Origin = (512340.000000000000000,5703240.000000000000000)" <<<"$info" || fail "$tif: origin: $info"
    grep -qF "Pixel Size = (5.000000000000000,-5.000000000000000)" <<<"$info" || fail "$tif: cell size: $info"
    grep -qF 'PROJCRS["ETRS89 / UTM zone 32N"' <<<"$info" || fail "$tif: not in ETRS89 / UTM zone 32N: $info"
done
[ "$(ls results/field/rep1/geotiff)" = "$(printf '%s\n' Dorm1_Yr1.tif Dorm1_Yr3.tif Seeds_Yr1.tif Seeds_Yr3.tif)" ] ||
    fail "the GeoTIFFs: $(ls results/field/rep1/geotiff)"

# 4. Nothing left to do.
snakemake -n --cores 2 --configfile config/test_raster.yaml 2>&1 | grep -q "Nothing to be done" ||
    fail "a finished run still has jobs to do"
echo "raster workflow test passed"
