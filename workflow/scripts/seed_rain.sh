#!/usr/bin/env bash
# The fresh seeds of a year: seedrain's rain from the year's seedling list,
# unless the winter that wrote the list saw no seed germinate.  Its list
# then holds only winter's floor seedling, which is no plant: the year gets
# an empty fresh-seed map (placed like LIKE when given), so that a
# population that died out stays dead.
#
# usage: seed_rain.sh STATS LIKE OUTPUT -- SEEDRAIN-ARGUMENT...
#   STATS   winter's --stats of the winter that wrote the list ('' in year 1,
#           whose list is the starting population)
#   LIKE    the map whose ground an empty map takes ('' for none)
#   OUTPUT  the fresh-seed map to write
# Prints seedrain's account, or that of the empty rain, to standard output.
set -euo pipefail
[ $# -ge 4 ] && [ "$4" = "--" ] || { echo "usage: seed_rain.sh STATS LIKE OUTPUT -- SEEDRAIN-ARGUMENT..." >&2; exit 2; }
stats=$1 like=$2 output=$3
shift 4

germinated=
if [ -n "$stats" ]; then
    # The row "all" of the totals (its habitat empty when winter read a
    # habitat map): its germinated seeds.
    germinated=$(awk -F, '
        NR == 1 { for (i = 1; i <= NF; i++) column[$i] = i; next }
        $column["cohort"] == "all" && (!("habitat" in column) || $column["habitat"] == "") {
            print $column["germinated"]; found++ }
        END { if (found != 1 || !("germinated" in column)) exit 1 }' "$stats") ||
        { echo "seed_rain.sh: $stats: no row 'all' with the seeds germinated" >&2; exit 1; }
    [[ "$germinated" =~ ^[0-9]+$ ]] || { echo "seed_rain.sh: $stats: germinated '$germinated'" >&2; exit 1; }
fi

if [ "$germinated" = 0 ]; then
    if [ -n "$like" ]; then
        mkmap --like "$like" "$output" 5000 5000 empty >/dev/null
    else
        mkmap "$output" 5000 5000 empty >/dev/null
    fi
    echo "Floor seedling only: no seed germinated in $stats, no seed rained"
    echo "Seeds in the map: 0"
else
    seedrain "$@" "$output"
fi
