#!/usr/bin/env bash
# Where one winter year spends its CPU time: the year is run once under
# `perf record` (a software clock, so it works on virtual machines without
# hardware counters), and the samples are summed by thread.  The fast year
# names its threads by their work, so each thread name is one stage:
#
#   ranks           the deviates of the year, made ahead as ranks
#   chain walker    the shuffle chain walked past the stored states
#   winter          the program's own thread: the cell walk, the grid, the
#                   maps read in turn (the first, and any not read ahead),
#                   the commit
#   map reader      the next map read and decoded while a cohort is walked
#   map compressor  each dormant map compressed into its PNG
#   list writer     the seedling list formatted and written
#
# Each stage is also split by the library its time went to (libz is zlib:
# deflate in the compressor, inflate in the reader).  The wall time of the
# run is printed beside the total: on C cores no run can take less than
# total CPU / C.
#
#   bench/year_stages.sh MAP_DIRECTORY [WINTER] [-- WINTER_OPTIONS...]
#
#   MAP_DIRECTORY  holds the six maps of year 1 (as bench/year_benchmark.sh
#                  makes them in build-bench/work/WORKLOAD); year 2 is
#                  written there
#   WINTER         the program to profile (default: build-bench/fast's)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
case ${1:-} in
    ''|-h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
esac
directory=$1
shift
winter=$root/build-bench/fast/distribute/winter
if [ $# -gt 0 ] && [ "$1" != -- ]; then
    winter=$(realpath "$1")
    shift
fi
[ "${1:-}" = -- ] && shift
command -v perf >/dev/null || { echo "year_stages.sh: needs perf (Debian package linux-perf)" >&2; exit 1; }

frequency=499
samples=$(mktemp)
trap 'rm -f "$samples" "$samples.time"' EXIT
(cd "$directory" && /usr/bin/time -f '%e %U %S' -o "$samples.time" \
    perf record -q -e cpu-clock -F "$frequency" -o "$samples" "$winter" "$@" 1 2 >/dev/null)
read -r wall user system < "$samples.time"

echo "winter $* 1 2 in $directory"
echo "cores: $(nproc); wall ${wall} s; CPU ${user} s user + ${system} s system"
echo
printf "%-16s %9s   %s\n" "stage (thread)" "CPU s" "of which, by library"
perf report -i "$samples" --sort comm,dso -F sample,comm,dso --stdio 2>/dev/null |
    awk -v hz="$frequency" '
        /^#/ || NF < 3 { next }
        {
            count = $1; library = $NF
            name = $2; for (i = 3; i < NF; ++i) name = name " " $i
            sub(/\.so.*/, "", library); sub(/^lib/, "", library); sub(/^\[kernel.kallsyms\]$/, "kernel", library)
            stage[name] += count; total += count
            part[name, library] += count; libraries[library] = 1
        }
        END {
            for (name in stage) {
                line = ""
                for (library in libraries)
                    if ((name, library) in part && part[name, library] / hz >= 0.05)
                        line = line sprintf("%s %.1f  ", library, part[name, library] / hz)
                printf "%.3f|%-16s %9.1f   %s\n", stage[name] / hz, name, stage[name] / hz, line
            }
            printf "-1|%-16s %9.1f\n", "total", total / hz
        }' | sort -t '|' -k1,1gr | cut -d '|' -f 2-
