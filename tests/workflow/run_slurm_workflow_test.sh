#!/usr/bin/env bash
# Runs the workflow's test configuration on a SLURM cluster through the
# shipped profile (profiles/slurm) and on this machine, and checks:
#   1. the profile's status command maps SLURM's answers (a table of job
#      states, a controller that does not answer, a job SLURM has
#      forgotten) to running, success or failed, and never fails itself;
#   2. Ctrl-C (SIGINT) of a run on the cluster cancels every job it
#      submitted: none is left in the queue;
#   3. the run resumed after it completes although one of its running jobs
#      is cancelled by scancel: the job is failed and run again;
#   4. everything it made is byte for byte what the run on this machine
#      made (config/test.yaml, whatever its scenarios are), but for what
#      records how and when the jobs ran: logs/ (the programs' progress,
#      and the job's account), benchmarks/ (times and memory), and
#      slurm_logs/ (SLURM's job output, named by job id);
#   5. a finished run has nothing left to do on the cluster either.
# Needs a SLURM cluster that runs jobs on a file system shared with this
# machine (tools/start_one_node_slurm.sh makes one here).  Every wait is
# bounded: SEEDBANK_SLURM_TEST_TIMEOUT seconds per run (default 1500).
# usage: run_slurm_workflow_test.sh SOURCE-DIR PROGRAM...
set -euo pipefail
source "$(dirname "$0")/scratch_workflow.sh" "$@"
limit=${SEEDBANK_SLURM_TEST_TIMEOUT:-1500}
status_command=$PWD/profiles/slurm/slurm-status.sh

# 1. The status command on SLURM's answers, with scontrol and sacct played
# by scripts that print what the variables FAKE_SCONTROL and FAKE_SACCT say
# and exit with FAKE_SCONTROL_STATUS and FAKE_SACCT_STATUS.
fake=$PWD/../fake-slurm
mkdir -p "$fake/bin" "$fake/run"
for command in scontrol sacct; do
    upper=$(echo "$command" | tr a-z A-Z)
    printf '#!/bin/sh\nprintf "%%s\\n" "$FAKE_%s"\nexit "${FAKE_%s_STATUS:-0}"\n' "$upper" "$upper" \
        >"$fake/bin/$command"
    chmod +x "$fake/bin/$command"
done
status_of() {  # JOBID SCONTROL-STATUS SCONTROL-ANSWER SACCT-STATUS SACCT-ANSWER
    (cd "$fake/run" && PATH="$fake/bin:$PATH" FAKE_SCONTROL_STATUS=$2 FAKE_SCONTROL=$3 \
        FAKE_SACCT_STATUS=$4 FAKE_SACCT=$5 "$status_command" "$1" 2>/dev/null) ||
        fail "the status command failed on: $*"
}
gone='slurm_load_jobs error: Invalid job id specified'
no_accounting='Slurm accounting storage is disabled'
cases=(
    # expected  scontrol's JobState, or its status and message | sacct's
    "running    PENDING"
    "running    RUNNING"
    "running    CONFIGURING"
    "running    COMPLETING"
    "running    SUSPENDED"
    "running    REQUEUED"
    "running    REQUEUE_HOLD"
    "success    COMPLETED"
    "failed     FAILED"
    "failed     CANCELLED"
    "failed     TIMEOUT"
    "failed     OUT_OF_MEMORY"
    "failed     NODE_FAIL"
    "failed     PREEMPTED"
    "failed     BOOT_FAIL"
    "failed     DEADLINE"
)
for case in "${cases[@]}"; do
    read -r expected state <<<"$case"
    got=$(status_of 17 0 "JobId=17 JobName=seedbank-winter UserId=u(1) JobState=$state Reason=None Dependency=(null)" 0 '')
    [ "$got" = "$expected" ] || fail "status of a job $state: $got, not $expected"
done
# The id as sbatch --parsable prints it on a cluster of a federation.
[ "$(status_of '18;north' 0 'JobId=18 JobState=COMPLETED Reason=None' 0 '')" = success ] ||
    fail "status of ID;CLUSTER"
# Forgotten by the controller, known to the accounting (with its reason).
[ "$(status_of 19 1 "$gone" 0 'CANCELLED by 0')" = failed ] || fail "a cancelled job in the accounting"
[ "$(status_of 19 1 "$gone" 0 'COMPLETED')" = success ] || fail "a completed job in the accounting"
# A controller or a database that does not answer: running, asked again.
[ "$(status_of 20 1 'slurm_load_jobs error: Unable to contact slurm controller (connect failure)' 0 '')" = running ] ||
    fail "a controller that does not answer"
[ "$(status_of 20 1 "$gone" 1 'sacct: error: Problem talking to the database: Connection refused')" = running ] ||
    fail "a database that does not answer"
# Known to neither: running at first, failed only once that has lasted the
# grace time over two checks.
export SEEDBANK_SLURM_UNKNOWN_GRACE=2
[ "$(status_of 21 1 "$gone" 1 "$no_accounting")" = running ] || fail "a job unknown at the first check"
[ "$(status_of 21 1 "$gone" 0 '')" = running ] || fail "a job unknown within the grace time"
sleep 2.5
[ "$(status_of 21 1 "$gone" 1 "$no_accounting")" = failed ] || fail "a job unknown for longer than the grace time"
unset SEEDBANK_SLURM_UNKNOWN_GRACE
[ "$(status_of 'x1' 0 '' 0 '')" = failed ] || fail "a job id that is none"
rm -rf "$fake"

# The cluster: one that answers, and runs jobs.
command -v sbatch >/dev/null || fail "no sbatch on PATH"
timeout 60 sinfo -h >/dev/null || fail "sinfo: the cluster does not answer"

# The starting populations, made once here and named in the configuration
# of both runs as each scenario's start_list (generate seeds itself from the
# clock): every later step follows from them and the configured seeds.
mkdir "$scratch/start"
"${python[@]}" "$source_dir/tests/workflow/fixed_start_lists.py" "$scratch/start" config/test.yaml config/reproducible.yaml
cp -r . ../local

# The same configuration on this machine.
(cd ../local && timeout -k 30 "$limit" snakemake --cores 2 --configfile config/reproducible.yaml \
    >snakemake.log 2>&1) || { cd ../local; fail "the run on this machine"; }

# The jobs this snakemake submitted, in the order it submitted them.
submitted() {
    sed -n "s/.*with external jobid '\([0-9]*\).*/\1/p" "$1"
}
in_queue() {  # JOBID...: those SLURM still holds, pending, running or ending
    local job
    for job in "$@"; do
        squeue -h -j "$job" -o %i 2>/dev/null | grep -qx "$job" && echo "$job"
    done
    return 0
}
# Waits (bounded) for a job of this run's that SLURM runs, with its name
# matching PATTERN, and prints its id.
running_job() {  # LOG PATTERN
    local job
    for _ in $(seq 600); do
        for job in $(submitted "$1"); do
            squeue -h -j "$job" -t RUNNING -o '%i %j' 2>/dev/null | grep -E "^$job $2\$" >/dev/null &&
                { echo "$job"; return 0; }
        done
        kill -0 "$runner" 2>/dev/null || return 1
        sleep 0.5
    done
    return 1
}
# snakemake on the cluster, in the background, taking SIGINT as Ctrl-C (a
# script's background commands would otherwise ignore it).
cluster_run() {  # LOG
    "${python[@]}" -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.execvp(sys.argv[1], sys.argv[1:])' \
        snakemake --profile profiles/slurm --configfile config/reproducible.yaml >"$1" 2>&1 &
    runner=$!
}
runner=
stop_runner() {
    if [ -n "$runner" ] && kill -0 "$runner" 2>/dev/null; then
        kill -INT "$runner"
        sleep 10
        kill -KILL "$runner" 2>/dev/null
    fi
    return 0
}
trap 'stop_runner; rm -rf "$scratch"' EXIT
# Waits for it at most SECONDS; then Ctrl-C, and SIGKILL a minute later.
wait_run() {  # SECONDS
    local deadline=$((SECONDS + $1))
    while kill -0 "$runner" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
        sleep 1
    done
    if kill -0 "$runner" 2>/dev/null; then
        kill -INT "$runner"
        sleep 60
        kill -KILL "$runner" 2>/dev/null
        wait "$runner" 2>/dev/null
        return 124
    fi
    wait "$runner"
}

# 2. Ctrl-C once a replicate's chain of years runs: snakemake cancels what
# it submitted.
cluster_run interrupted.log
running_job interrupted.log 'seedbank-years[0-9]+' >/dev/null || { cat interrupted.log; fail "no job of a replicate ran"; }
kill -INT "$runner"
wait_run 120 || true
kill -0 "$runner" 2>/dev/null && { cat interrupted.log; fail "snakemake did not end on Ctrl-C"; }
mapfile -t jobs < <(submitted interrupted.log)
[ "${#jobs[@]}" -gt 0 ] || { cat interrupted.log; fail "the interrupted run submitted nothing"; }
left=()
for _ in $(seq 60); do
    mapfile -t left < <(in_queue "${jobs[@]}")
    [ "${#left[@]}" -eq 0 ] && break
    sleep 1
done
[ "${#left[@]}" -eq 0 ] || { squeue; cat interrupted.log; fail "jobs left in the queue after Ctrl-C: ${left[*]}"; }

# 3. The run resumed; one of its running jobs is cancelled, and run again.
cluster_run snakemake.log
victim=$(running_job snakemake.log 'seedbank-years[0-9]+') || fail "no job of a replicate ran in the resumed run"
scancel "$victim"
wait_run "$limit" || fail "the resumed run, with job $victim cancelled"
# "Error executing group job G on cluster (jobid: J, external: VICTIM, ...",
# J a number or, for a group job, an identifier.
failed=$(sed -n "s/.*(jobid: \([^,]*\), external: $victim,.*/\1/p" snakemake.log | head -n 1)
[ -n "$failed" ] || fail "job $victim, cancelled, was not reported failed"
grep -q "Trying to restart job $failed\.\$" snakemake.log || fail "job $victim, cancelled, was not run again"
mapfile -t left < <(in_queue $(submitted snakemake.log))
[ "${#left[@]}" -eq 0 ] || fail "jobs left in the queue after the run: ${left[*]}"

# 4. The same bytes as on this machine.
diff -r --exclude=logs --exclude=benchmarks ../local/results results >results.diff ||
    { head -n 40 results.diff; fail "the cluster's results differ from this machine's"; }

# 5. Nothing left to do.
snakemake -n --profile profiles/slurm --configfile config/reproducible.yaml 2>&1 | grep -q "Nothing to be done" ||
    fail "a finished run on the cluster still has jobs to do"
echo "SLURM workflow test passed (job $victim cancelled and run again)"
