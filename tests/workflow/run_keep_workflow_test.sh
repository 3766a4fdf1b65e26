#!/usr/bin/env bash
# Runs the workflow on its configuration of what is kept
# (config/test_keep.yaml) and on the same configuration keeping everything,
# in a scratch copy, and checks:
#   1. a wrong keep is refused, naming the key, before anything runs;
#   2. the maps of the years kept (1, 2, 4 and the last, 5) are there, the
#      seedling lists after year 1's and the maps of year 3 are not;
#   3. every file kept is byte for byte the one the run keeping everything
#      made, and so are every stats file, picture and time series;
#   4. a finished run has nothing left to do, though the files between are
#      gone; and when a kept year is removed, the run makes it again, the
#      same bytes, from the years before it.
# usage: run_keep_workflow_test.sh SOURCE-DIR PROGRAM...
set -euo pipefail
source "$(dirname "$0")/scratch_workflow.sh" "$@"

keep_refused() {
    local expected=$1 keep=$2
    printf 'keep: %s\nscenarios: {ok: {years: 2, start_list: config/habitats/start.dat}}\n' "$keep" >config/refused.yaml
    snakemake -n --cores 1 --configfile config/refused.yaml >refused.log 2>&1 && fail "accepted: keep: $keep"
    grep -qF -- "$expected" refused.log || { cat refused.log; fail "no '$expected' for keep: $keep"; }
}

# 1. Wrong keeps.
keep_refused "configuration: keep/every: -1 is less than the minimum of 0" "{every: -1}"
keep_refused "configuration: keep/png_level: 10 is greater than the maximum of 9" "{png_level: 10}"
keep_refused "configuration: no key 'evry' in keep" "{evry: 2}"
rm config/refused.yaml refused.log
[ ! -e results ] || fail "a refused configuration made results"

# 2. What is kept.
snakemake -p --cores 2 --configfile config/test_keep.yaml >>snakemake.log 2>&1 || fail "the run that keeps some years"
# Only the winter whose maps are not kept writes them fast.
for rep in 1 2; do
    grep -q -- "--png-level 1 --input-dir results/kept/rep$rep/year2 " snakemake.log || fail "year 3's maps: not at level 1"
done
[ "$(grep -c -- "--png-level" snakemake.log)" = 2 ] || fail "--png-level given to a winter whose maps are kept"
for rep in 1 2; do
    here=results/kept/rep$rep
    for year in 1 2 4 5; do
        for map in Seeds Dorm1 Dorm2 Dorm3 Dorm4 Dorm5; do
            [ -f "$here/year$year/${map}_Yr$year.png" ] || fail "$here: ${map}_Yr$year.png was not kept"
        done
    done
    [ -f "$here/year1/Seeds_Yr1.dat" ] || fail "$here: year 1's list was not kept"
    left=$(cd "$here" && find year2 year3 year4 year5 -type f 2>/dev/null | grep -v '\.png$' || true)
    [ -z "$left" ] || fail "$here: lists kept: $left"
    [ -z "$(ls -A "$here/year3" 2>/dev/null)" ] || fail "$here: year 3 was kept: $(ls "$here/year3")"
    for year in 2 3 4 5; do
        [ -f "$here/stats/into_year$year.csv" ] || fail "$here: no stats of year $year"
    done
done

# 3. The same bytes as a run that keeps everything.
sed -e '/^keep:/d' config/test_keep.yaml >config/test_all.yaml
sed -i -e 's/^results: results$/results: all/' config/test_all.yaml
snakemake --cores 2 --configfile config/test_all.yaml >>snakemake.log 2>&1 || fail "the run that keeps everything"
[ -f all/kept/rep1/year3/Dorm1_Yr3.png ] && [ -f all/kept/rep1/year3/Seeds_Yr3.dat ] ||
    fail "the run without keep did not keep everything"
(cd results && find . -type f ! -path '*/logs/*' ! -path '*/benchmarks/*' | sort) >kept.list
[ "$(wc -l <kept.list)" -gt 60 ] || fail "too few files made: $(wc -l <kept.list)"
while read -r file; do
    cmp -s "results/$file" "all/$file" || fail "$file differs from the run that keeps everything"
done <kept.list

# 4. Nothing left to do; a kept year removed is made again.
snakemake -n --cores 2 --configfile config/test_keep.yaml 2>&1 | grep -q "Nothing to be done" ||
    fail "a finished run still has jobs to do"
rm -r results/kept/rep1/year4 results/kept/rep1/stats/into_year4.csv
snakemake --cores 2 --configfile config/test_keep.yaml >>snakemake.log 2>&1 || fail "the run that makes year 4 again"
for file in $(cd results && find kept/rep1/year4 kept/rep1/stats -type f); do
    cmp -s "results/$file" "all/$file" || fail "$file made again differs"
done
[ -z "$(ls -A results/kept/rep1/year3 2>/dev/null)" ] || fail "year 3 was kept when made again"
echo "keep workflow test passed"
