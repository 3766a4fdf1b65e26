#!/usr/bin/env bash
# shellcheck disable=SC2317  # stop_pid and stop_cluster run from traps
# Runs COMMAND with a one-node SLURM cluster on this machine, then stops it:
#   tools/start_one_node_slurm.sh COMMAND [ARG...]
# For CI and for trying the SLURM profile on one machine.  Must run as root
# (slurmd starts the jobs as their users).  Installs slurm-wlm and munge
# when they are missing (apt-get).
#
# Everything the cluster keeps (its slurm.conf, state, spool, logs) is in a
# fresh temporary directory, removed at the end; /etc/slurm is neither read
# nor written: COMMAND finds the cluster through SLURM_CONF, exported to it.
# A munged already running is used as it is; one started here is stopped
# here.  The node is this machine, on 127.0.0.1, with the CPUs and memory
# slurmd finds on it.  Jobs are kept known to scontrol for MinJobAge
# (SEEDBANK_SLURM_MIN_JOB_AGE seconds, default 3600), with no accounting.
# The daemons' logs are printed when the cluster does not come up in
# SEEDBANK_SLURM_START_TIMEOUT seconds (default 60), or when COMMAND fails.
#
# Exit status: COMMAND's, or 2 when the cluster could not be started.
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "$0: must run as root (slurmd runs the jobs)" >&2
    exit 2
fi
start_timeout=${SEEDBANK_SLURM_START_TIMEOUT:-60}
min_job_age=${SEEDBANK_SLURM_MIN_JOB_AGE:-3600}

if ! command -v slurmctld >/dev/null || ! command -v slurmd >/dev/null || ! command -v munged >/dev/null; then
    echo "== Installing slurm-wlm and munge"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update >/dev/null
    apt-get install -y --no-install-recommends slurm-wlm munge >/dev/null
fi

state=$(mktemp -d /tmp/one-node-slurm.XXXXXX)
chmod 755 "$state"
ctld_pid='' slurmd_pid='' munged_pid=''

logs() {
    local log
    for log in "$state"/slurmctld.log "$state"/slurmd.log "$state"/munged.log; do
        [ -s "$log" ] || continue
        echo "---- $log (last lines)"
        tail -n 30 "$log"
    done
}

# Ends what was started here, each by its own process id, with a bounded wait.
stop_pid() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

stop_cluster() {
    local status=$?
    set +e
    if [ -n "$ctld_pid" ] && kill -0 "$ctld_pid" 2>/dev/null; then
        # Jobs left behind by COMMAND: this cluster is this script's own.
        local jobs
        jobs=$(timeout 10 squeue -h -o %i 2>/dev/null)
        if [ -n "$jobs" ]; then
            # shellcheck disable=SC2086
            timeout 10 scancel $jobs 2>/dev/null
            sleep 2
        fi
    fi
    stop_pid "$slurmd_pid"
    stop_pid "$ctld_pid"
    stop_pid "$munged_pid"
    [ "$status" -ne 0 ] && logs
    rm -rf "$state"
    exit "$status"
}
trap stop_cluster EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "one-node SLURM: $*" >&2
    logs >&2
    exit 2
}

# munge: the credentials of every request between the SLURM daemons.
if munge -n 2>/dev/null | unmunge >/dev/null 2>&1; then
    echo "== munged already running: used as it is"
else
    [ -s /etc/munge/munge.key ] || mungekey --create --keyfile=/etc/munge/munge.key ||
        fail "no /etc/munge/munge.key and mungekey could not make one"
    chown munge:munge /etc/munge/munge.key
    chmod 400 /etc/munge/munge.key
    install -d -o munge -g munge -m 755 /run/munge
    install -d -o munge -g munge -m 700 /var/lib/munge /var/log/munge
    touch "$state/munged.log" && chown munge "$state/munged.log"
    runuser -u munge -- /usr/sbin/munged --foreground --force --log-file="$state/munged.log" >>"$state/munged.log" 2>&1 &
    munged_pid=$!
    for _ in $(seq 50); do
        munge -n 2>/dev/null | unmunge >/dev/null 2>&1 && break
        kill -0 "$munged_pid" 2>/dev/null || fail "munged ended at start"
        sleep 0.2
    done
    munge -n 2>/dev/null | unmunge >/dev/null 2>&1 || fail "munged does not answer"
fi

# SLURM's ports must be free: a cluster already there would answer this
# script's commands, and have its jobs cancelled at the end.
for port in 6817 6818; do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        fail "port $port is taken (a SLURM already running here?): not starting another"
    fi
done

# The node as slurmd sees this machine: its CPUs, sockets, cores, memory.
node=$(slurmd -C | head -n 1)
case $node in
    NodeName=*) ;;
    *) fail "slurmd -C gave no node description: $node" ;;
esac
host=$(hostname -s)
node=$(printf '%s\n' "$node" | sed "s/^NodeName=[^ ]*/NodeName=$host NodeAddr=127.0.0.1 NodeHostname=$host/")
mkdir -p "$state/spool" "$state/ctld"
cat >"$state/slurm.conf" <<EOF
ClusterName=onenode
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
StateSaveLocation=$state/ctld
SlurmdSpoolDir=$state/spool
SlurmctldPidFile=$state/slurmctld.pid
SlurmdPidFile=$state/slurmd.pid
SlurmctldLogFile=$state/slurmctld.log
SlurmdLogFile=$state/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
MinJobAge=$min_job_age
SlurmdTimeout=300
$node State=UNKNOWN
PartitionName=local Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$state/slurm.conf

slurmctld -D -c -f "$SLURM_CONF" >>"$state/slurmctld.log" 2>&1 &
ctld_pid=$!
slurmd -D -f "$SLURM_CONF" >>"$state/slurmd.log" 2>&1 &
slurmd_pid=$!

echo "== Waiting for the node to be idle (at most $start_timeout s)"
deadline=$((SECONDS + start_timeout))
until [ "$(timeout 10 sinfo -h -N -o %t 2>/dev/null)" = idle ]; do
    kill -0 "$ctld_pid" 2>/dev/null || fail "slurmctld ended at start"
    kill -0 "$slurmd_pid" 2>/dev/null || fail "slurmd ended at start"
    [ "$SECONDS" -lt "$deadline" ] ||
        fail "the node is not idle after $start_timeout s: $(timeout 10 sinfo -N 2>&1)"
    sleep 1
done
echo "== One-node SLURM up: $(sinfo -h -N -o '%N %c CPUs %m MB %t')"

set +e
"$@"
status=$?
set -e
exit "$status"
