#!/bin/sh
# Cancels SLURM jobs for snakemake's --cluster-cancel (Ctrl-C):
#   slurm-cancel.sh JOBID...   (as sbatch --parsable printed them: ID or ID;CLUSTER)
#
# snakemake gives a cancel command 2 seconds and then kills it, and a busy
# controller may take longer to answer: scancel runs as a child of this
# script, which waits for it, so that when this script is killed scancel
# still goes on and cancels every job.  Its complaints (a job that ended
# meanwhile) go to standard error.
ids=
for id in "$@"; do
    id=${id%%;*}
    case $id in
        '' | *[!0-9_+]* | [!0-9]*) echo "slurm-cancel.sh: '$id' is no SLURM job id" >&2 ;;
        *) ids="$ids $id" ;;
    esac
done
[ -n "$ids" ] || exit 0
# shellcheck disable=SC2086  # one argument per job id, all digits
scancel $ids &
wait $!
