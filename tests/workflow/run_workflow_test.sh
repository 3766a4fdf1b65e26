#!/usr/bin/env bash
# Runs the workflow on its tiny test configuration in a scratch copy, with
# the built programs on PATH, and checks what it made:
#   0. a configuration the schema or the Snakefile refuses is refused with
#      the scenario and the key named, before anything runs;
#   1. a run interrupted in the middle resumes and completes;
#   2. every output agrees with the others (check_workflow_results.py);
#   3. a finished run has nothing left to do;
#   4. outputs removed are made again byte for byte the same;
#   5. the scenario made to die out is extinct, and stays so;
#   6. the report holds the plots, maps and configuration;
#   7. everything it made is what a run never interrupted makes.
# usage: run_workflow_test.sh SOURCE-DIR PROGRAM...
set -euo pipefail
refused_head='    density: 30
'
source "$(dirname "$0")/scratch_workflow.sh" "$@"

run() {
    snakemake --cores 2 --configfile config/test.yaml "$@" >>snakemake.log 2>&1
}

# 0. Wrong keys: each scenario below must be refused with the message given.
refused "no key 'densty'" "    densty: 30"
refused "no key 'establsh' in seedrain" "    seedrain: {establsh: 0.5}"
refused "seedrain/establish: 1.5 is greater than the maximum of 1" "    seedrain: {establish: 1.5}"
refused "seedrain/kernel: 'cauchy' is not one of" "    seedrain: {kernel: cauchy}"
refused "replicates: 0 is less than the minimum of 1" "    replicates: 0"
refused "schedule config/schedules/none.tsv is no file" "    schedule: config/schedules/none.tsv"
refused "occupancy/years/0: 'last' is not of type 'integer'" "    occupancy: {years: [last]}"
refused "occupancy's years must be different years from 1 to 3, not [4]" "    occupancy: {years: [4]}"
# Years that differ: pieces that cover every year once, year types whose
# probabilities add up to 1, the same types for the schedule and seedrain.
refused "schedule/good/p: 1.5 is greater than the maximum of 1" "    schedule: {good: {p: 1.5, schedule: built-in}}"
refused "schedule: the year types' probabilities add up to 0.9, not 1" \
    "    schedule: {good: {p: 0.5, schedule: built-in}, bad: {p: 0.4, schedule: built-in}}"
refused "schedule: year 2 is in no piece" "    schedule: [{years: 1, schedule: built-in}]"
refused "schedule/1: year 2 is in piece 0 too" \
    "    schedule: [{years: 1-2, schedule: built-in}, {years: 2-, schedule: built-in}]"
refused "schedule/0's schedule config/schedules/none.tsv is no file" \
    "    schedule: [{years: 1-, schedule: config/schedules/none.tsv}]"
refused "schedule/0/years: '1 to 2' does not match" "    schedule: [{years: 1 to 2, schedule: built-in}]"
refused "no key 'fecundty' in seedrain/0" "    seedrain: [{years: 1-, fecundty: 3}]"
refused "schedule's and seedrain's year types differ" "    schedule: {good: {p: 1, schedule: built-in}}
    seedrain: {wet: {p: 1, fecundity: 3}}"
# A sweep: its values are checked like the keys they set, and its points
# must have names, different ones.
refused "sweep seedrain.establish: 1.5 is greater than the maximum of 1" \
    "    sweep: {grid: {seedrain.establish: [0.5, 1.5]}}"
refused "sweep rates.fresh.pred: 1.5 is no probability" "    sweep: {list: [{rates.fresh.pred: 1.5}]}"
refused "sweep capacity: capacity must be a whole number from 0 to 255, not 2.5" "    sweep: {grid: {capacity: [1, 2.5]}}"
refused "sweep/grid: 'seed' is not one of" "    sweep: {grid: {seed: [1, 2]}}"
refused "the sweep names two scenarios bad.fecundity-10" "    sweep: {grid: {seedrain.fecundity: [10, 10.0]}}"
refused "sweep rates.fresh.pred: a rate sweep needs one schedule for every year" \
    "    schedule: [{years: 1-, schedule: built-in}]
    sweep: {grid: {rates.fresh.pred: [0.5]}}"
refused "at most 10006 years" "    replicates: 1
    seed: 1
    schedule: built-in
    years: 10007"
printf 'scenarios: {ok: {years: 1}}\npicture: {programs: []}\n' >config/refused.yaml
snakemake -n --cores 1 --configfile config/refused.yaml >refused.log 2>&1 && fail "accepted: picture"
grep -qF "configuration: no key 'picture'" refused.log || { cat refused.log; fail "no 'picture' named"; }
rm config/refused.yaml refused.log
[ ! -e results ] || fail "a refused configuration made results"

# 1. Interrupt the first run once the first winter has written its stats,
# as a batch system ending a job would: SIGTERM to snakemake, and if it has
# not ended within 30 seconds, SIGKILL to it and every job it started (its
# own process group), as a power loss would.
setsid snakemake --cores 2 --configfile config/test.yaml >>snakemake.log 2>&1 &
runner=$!
for _ in $(seq 600); do
    compgen -G "results/*/rep*/stats/into_year2.csv" >/dev/null && break
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.2
done
kill -TERM "$runner" 2>/dev/null || true
for _ in $(seq 150); do
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.2
done
kill -KILL -- "-$runner" 2>/dev/null || true
wait "$runner" 2>/dev/null || true
snakemake -n --cores 2 --configfile config/test.yaml 2>&1 | grep -q "Nothing to be done" &&
    fail "the first run was not interrupted"
# A run ended harder than this leaves its lock behind; --unlock is then the
# documented first step of resuming, and harmless otherwise.
run --unlock || fail "unlocking"
run --rerun-incomplete || fail "the resumed run"

# 2. Consistency of everything made.
"${python[@]}" "$source_dir/tests/workflow/check_workflow_results.py" . config/test.yaml || fail "the checks"

# 3. Nothing left to do.
snakemake -n --cores 2 --configfile config/test.yaml 2>&1 | grep -q "Nothing to be done" ||
    fail "a finished run still has jobs to do"

# 4. The second winter of one replicate and everything after it, again.
year=results/sparse/rep1/year3
mkdir ../before
cp -r "$year" results/sparse/rep1/stats results/sparse/timeseries.csv ../before/
rm -r "$year" results/sparse/rep1/stats/into_year3.csv
run || fail "the run that makes the removed outputs again"
diff -r ../before/year3 "$year" || fail "year 3 made again differs"
diff -r ../before/stats results/sparse/rep1/stats || fail "the stats made again differ"
cmp ../before/timeseries.csv results/sparse/timeseries.csv || fail "the time series made again differs"
# 5. dies_out's fresh seeds all go dormant in year 1 (only the floor
# seedling, but seeds in the bank: alive), are all eaten in year 2 (extinct),
# and neither the floor seedling's rain nor anything else brings them back.
[ "$(cat results/dies_out/persistence.csv)" = "$(printf 'year,replicates,alive,fraction\n1,2,2,1\n2,2,0,0\n3,2,0,0')" ] ||
    fail "dies_out's persistence: $(cat results/dies_out/persistence.csv)"
[ "$(cut -d, -f2,3,15,16 results/dies_out/timeseries.csv | sort)" = \
  "$(printf '%s\n' 1,1,1,0 1,2,1,1 1,3,1,1 2,1,1,0 2,2,1,1 2,3,1,1 replicate,year,floor_seedling,extinct)" ] ||
    fail "dies_out's floor_seedling and extinct: $(cat results/dies_out/timeseries.csv)"
# 6. The report: each scenario's plots with their captions, the occupancy
# maps, the sweep, and the configuration.
"${python[@]}" "$source_dir/tests/workflow/offline_report.py" --cores 1 --configfile config/test.yaml \
    --report report.html >>snakemake.log 2>&1 || fail "the report"
for name in sparse sparse_predation dies_out changing_years; do
    grep -q "Scenario <strong>$name</strong>: per year, the fraction" report.html || fail "$name's time series: not in the report"
done
for year in 1 2 4; do
    grep -q "Scenario <strong>dies_out</strong>, year $year: per" report.html || fail "occupancy of year $year: not in the report"
done
grep -q "&quot;scenarios&quot;" report.html || fail "the configuration: not in the report"
# 7. The run interrupted, resumed and partly made again made the same bytes
# as a run never interrupted, in another directory (nothing it writes may
# depend on where the run lies): a fresh copy of the workflow, from the same
# starting populations (generate seeds itself from the clock).
elsewhere=$scratch/elsewhere/workflow
mkdir -p "$elsewhere"
cp -r "$source_dir/workflow/." "$elsewhere/"
rm -rf "$elsewhere/results" "$elsewhere/.snakemake"
for start in results/*/start; do
    mkdir -p "$elsewhere/$start"
    cp -p "$start/seedlings.dat" "$elsewhere/$start/"
done
(cd "$elsewhere" && snakemake --cores 2 --configfile config/test.yaml) >>snakemake.log 2>&1 ||
    fail "the run never interrupted"
made() { (cd "$1" && find . -type f ! -path '*/logs/*' ! -path '*/benchmarks/*' | sort); }
[ "$(made results)" = "$(made "$elsewhere/results")" ] ||
    fail "the two runs made other files: $(diff <(made results) <(made "$elsewhere/results"))"
while read -r file; do
    cmp -s "results/$file" "$elsewhere/results/$file" || fail "$file differs from the run never interrupted"
done < <(made results)
echo "workflow test passed"
