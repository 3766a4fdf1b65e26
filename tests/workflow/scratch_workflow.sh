# Sourced by the workflow tests with their arguments, SOURCE-DIR PROGRAM...:
# copies the workflow into a scratch directory that is removed on exit, puts
# the programs on PATH, enters the copy, and defines
#   python         the interpreter snakemake runs on (Debian's, with yaml,
#                  numpy, PIL, matplotlib and rasterio), for the checker;
#   fail MESSAGE   reports the failure with the end of snakemake.log;
#   refused EXPECTED BODY
#                  a scenario "bad" of two years (plus refused_head, when
#                  set) with BODY must be refused before anything runs, with
#                  "scenario bad: EXPECTED".
source_dir=$1
shift

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
for program in "$@"; do
    ln -s "$program" "$scratch/bin/"
done
export PATH="$scratch/bin:$PATH"
cp -r "$source_dir/workflow" "$scratch/workflow"
rm -rf "$scratch/workflow/results" "$scratch/workflow/.snakemake"
cd "$scratch/workflow"

read -r -a python <<<"$(head -n 1 "$(command -v snakemake)" | sed 's/^#!//')"

fail() {
    echo "FAILED: $*"
    [ -f snakemake.log ] && tail -n 40 snakemake.log
    exit 1
}

refused_head=${refused_head:-}
refused() {
    local expected=$1 body=$2
    printf 'scenarios:\n  bad:\n    years: 2\n%s%s\n' "$refused_head" "$body" >config/refused.yaml
    if snakemake -n --cores 1 --configfile config/refused.yaml >refused.log 2>&1; then
        fail "accepted: $body"
    fi
    grep -qF -- "scenario bad: $expected" refused.log || { cat refused.log; fail "no '$expected' for: $body"; }
}
