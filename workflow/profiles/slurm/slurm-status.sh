#!/bin/sh
# The state of a SLURM job for snakemake's --cluster-status: prints one line,
# running, success or failed, and exits 0 whatever SLURM answered.
#   slurm-status.sh JOBID        (what sbatch --parsable printed: ID or ID;CLUSTER)
#
# scontrol is asked first (it knows the jobs the controller holds, recent
# ones included, without accounting), sacct when scontrol no longer knows
# the job.  SLURM's states map to
#   running  PENDING RUNNING CONFIGURING COMPLETING SUSPENDED REQUEUED
#            REQUEUE_FED REQUEUE_HOLD RESV_DEL_HOLD RESIZING SIGNALING
#            STAGE_OUT STOPPED, and any state not listed here
#   success  COMPLETED
#   failed   FAILED CANCELLED TIMEOUT OUT_OF_MEMORY NODE_FAIL PREEMPTED
#            BOOT_FAIL DEADLINE REVOKED SPECIAL_EXIT
# A job is running while SLURM cannot be asked (a controller or database
# that does not answer, a command that times out): a transient fault never
# ends the run.  A job that neither the controller nor the accounting knows
# (the controller answers and says it has no such job; accounting is off or
# has no record) is no longer running: ended longer ago than MinJobAge, or
# lost with the controller's state.  Its outcome cannot be known; it is
# failed, and so run again, only once it has been unknown for
# SEEDBANK_SLURM_UNKNOWN_GRACE seconds (default 120) over two checks at
# least, which a job just submitted never is.  Where the accounting keeps
# jobs, or MinJobAge is long, this does not happen.  Without scontrol on
# PATH, or for an argument that is no job id, the job is failed: its state
# could never be known, and the run ends rather than waits for ever.
#
# The times of those first unknown answers are kept in
# .snakemake/slurm-status/ under the directory snakemake runs in.
LC_ALL=C
export LC_ALL

grace=${SEEDBANK_SLURM_UNKNOWN_GRACE:-120}
case $grace in '' | *[!0-9]*) grace=120 ;; esac
marks=.snakemake/slurm-status

say() {
    echo "$1"
    exit 0
}

job=${1:-}
job=${job%%;*}
case $job in
    '' | *[!0-9_+]* | [!0-9]*)
        echo "slurm-status.sh: '${1:-}' is no SLURM job id" >&2
        say failed
        ;;
esac

# Runs a SLURM command with a bound on its time when coreutils' timeout is
# there (it is on every Debian); its output in $answer, its status returned.
ask() {
    if command -v timeout >/dev/null 2>&1; then
        answer=$(timeout 60 "$@" 2>&1)
    else
        answer=$("$@" 2>&1)
    fi
}

verdict() {
    case $1 in
        COMPLETED) echo success ;;
        FAILED | CANCELLED* | TIMEOUT | OUT_OF_MEMORY | NODE_FAIL | PREEMPTED | BOOT_FAIL | DEADLINE | REVOKED | SPECIAL_EXIT)
            echo failed ;;
        *) echo running ;;
    esac
}

forget() {
    [ -f "$marks/unknown.$job" ] && [ ! -L "$marks/unknown.$job" ] && rm -f "$marks/unknown.$job"
    return 0
}

if ! command -v scontrol >/dev/null 2>&1; then
    echo "slurm-status.sh: no scontrol on PATH: the state of job $job cannot be known" >&2
    say failed
fi

ask scontrol -o show job "$job"
status=$?
if [ "$status" -eq 0 ]; then
    state=$(printf '%s\n' "$answer" | sed -n 's/.*[[:space:]]JobState=\([A-Z_]*\).*/\1/p' | head -n 1)
    if [ -n "$state" ]; then
        forget
        say "$(verdict "$state")"
    fi
    # An answer without a state: not understood, asked again later.
    say running
fi
case $answer in
    *"Invalid job id"*) ;;        # the controller answered: it has no such job
    *) say running ;;             # no answer: asked again later
esac

# Gone from the controller: the accounting, when there is one.
if command -v sacct >/dev/null 2>&1; then
    ask sacct -n -X -P -o State -j "$job"
    status=$?
    if [ "$status" -eq 0 ]; then
        state=$(printf '%s\n' "$answer" | sed -n 's/^\([A-Z_]*\).*/\1/p' | tail -n 1)
        if [ -n "$state" ]; then
            forget
            say "$(verdict "$state")"
        fi
    else
        case $answer in
            *"accounting storage is disabled"*) ;;   # no accounting: nothing more to ask
            *) say running ;;                        # a database that does not answer
        esac
    fi
fi

# Known to neither: failed once that has lasted, never at the first answer.
now=$(date +%s)
if [ -L "$marks" ] || { [ -e "$marks" ] && [ ! -d "$marks" ]; }; then
    echo "slurm-status.sh: $marks is not a directory: job $job, unknown to SLURM, is taken for failed" >&2
    say failed
fi
mkdir -p "$marks" 2>/dev/null
mark=$marks/unknown.$job
first=
checks=0
if [ -f "$mark" ] && [ ! -L "$mark" ]; then
    read -r first checks <"$mark"
fi
case $first in '' | *[!0-9]*) first=$now checks=0 ;; esac
case $checks in '' | *[!0-9]*) checks=0 ;; esac
checks=$((checks + 1))
if [ "$checks" -ge 2 ] && [ $((now - first)) -ge "$grace" ]; then
    echo "slurm-status.sh: job $job is unknown to SLURM's controller and accounting since $((now - first)) s: taken for failed" >&2
    rm -f "$mark"
    say failed
fi
# Written beside the mark and moved over it: never through a link.
part=$marks/.unknown.$job.$$
if (set -C && printf '%s %s\n' "$first" "$checks" >"$part") 2>/dev/null; then
    mv -f "$part" "$mark" 2>/dev/null || rm -f "$part"
fi
say running
