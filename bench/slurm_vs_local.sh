#!/usr/bin/env bash
# The workflow's test configuration (workflow/config/test.yaml, with its
# starting populations made once and named as start_list, so that every run
# does the same work) timed three ways, one after the other, RUNS times
# each:
#   local      snakemake --cores 2 on this machine
#   grouped    snakemake --profile profiles/slurm, the profile as shipped:
#              a replicate's years go as group jobs
#   ungrouped  the same profile with the Snakefile's group directives
#              removed (a scratch copy): one cluster job per rule and
#              wildcards
# Prints, per way, the wall time of every run and their median, and the
# cluster jobs submitted.  Every run starts from an empty results/ in a
# fresh scratch copy of the workflow.  The outputs of the three ways are
# compared (all but logs/ and benchmarks/): the script says whether they
# were identical.
#
#   bench/slurm_vs_local.sh [--runs N] [--build DIR]
#
#   --runs N      runs per way (default 3)
#   --build DIR   build tree with the programs (default: build); the
#                 programs winter seedrain mkmap generate blockmap stepmap
#                 fieldmap are built there first
# Without a SLURM cluster that answers (sinfo), it runs itself within
# tools/start_one_node_slurm.sh (as root): a one-node cluster on this
# machine, whose node has this machine's CPUs and memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=3
build=$root/build
args=("$@")
while [ $# -gt 0 ]; do
    case $1 in
        --runs) runs=$2; shift 2 ;;
        --build) build=$(cd "$2" && pwd); shift 2 ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) echo "slurm_vs_local.sh: unknown argument '$1' (try --help)" >&2; exit 1 ;;
    esac
done
case $runs in ''|*[!0-9]*|0) echo "slurm_vs_local.sh: --runs needs a positive number" >&2; exit 1 ;; esac

if ! timeout 30 sinfo -h >/dev/null 2>&1; then
    exec "$root/tools/start_one_node_slurm.sh" "$0" "${args[@]}"
fi

programs=(winter seedrain mkmap generate blockmap stepmap fieldmap)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target "${programs[@]}" >/dev/null
work=$(mktemp -d /tmp/slurm-vs-local.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/start"
for program in "${programs[@]}"; do
    ln -s "$(find "$build" -name "$program" -type f -perm -u+x | head -n 1)" "$work/bin/"
done
export PATH="$work/bin:$PATH"
read -r -a python <<<"$(head -n 1 "$(command -v snakemake)" | sed 's/^#!//')"

# The configuration: test.yaml with each density's starting list made once.
"${python[@]}" "$root/tests/workflow/fixed_start_lists.py" "$work/start" "$root/workflow/config/test.yaml" "$work/bench.yaml"

fresh_copy() {  # DIR
    rm -rf "$1"
    cp -r "$root/workflow" "$1"
    rm -rf "$1/results" "$1/.snakemake" "$1/slurm_logs"
    cp "$work/bench.yaml" "$1/config/bench.yaml"
}

time_way() {  # WAY
    local way=$1 copy=$work/$1 times=() jobs=0 start end
    for _ in $(seq "$runs"); do
        fresh_copy "$copy"
        if [ "$way" = ungrouped ]; then
            # The group directive and its value, the line after it.
            sed -i '/^    group:$/,+1d' "$copy/Snakefile"
            ! grep -q '^    group:' "$copy/Snakefile" || { echo "a group directive is left" >&2; exit 1; }
        fi
        start=$(date +%s.%N)
        if [ "$way" = local ]; then
            (cd "$copy" && snakemake --cores 2 --configfile config/bench.yaml >run.log 2>&1)
        else
            (cd "$copy" && snakemake --profile profiles/slurm --configfile config/bench.yaml >run.log 2>&1)
        fi || { tail -n 30 "$copy/run.log"; echo "slurm_vs_local.sh: the $way run failed" >&2; exit 1; }
        end=$(date +%s.%N)
        times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')")
        jobs=$(grep -c "with external jobid" "$copy/run.log" || true)
        rm -rf "$work/$way.results"
        mv "$copy/results" "$work/$way.results"
    done
    median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    printf '%-10s  runs: %s  median: %.1f s  cluster jobs: %s\n' "$way" \
        "$(printf '%.1f s ' "${times[@]}")" "$median" "$jobs"
}

echo "== $(nproc) CPUs, $(awk '/MemTotal/ { printf "%d MB", $2 / 1024 }' /proc/meminfo); node: $(sinfo -h -N -o '%N %c CPUs %m MB')"
echo "== test configuration: $("${python[@]}" -c '
import sys, yaml
config = yaml.safe_load(open(sys.argv[1]))
print(len(config["scenarios"]), "scenarios,", sum(int(s.get("replicates", 1)) for s in config["scenarios"].values()), "replicates (before sweeps)")' "$work/bench.yaml"), $runs runs per way"
for way in local grouped ungrouped; do
    time_way "$way"
done
same=identical
for way in grouped ungrouped; do
    diff -r --exclude=logs --exclude=benchmarks "$work/local.results" "$work/$way.results" >/dev/null || same="NOT identical"
done
echo "== outputs of the three ways (but logs/ and benchmarks/): $same"
