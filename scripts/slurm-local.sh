#!/usr/bin/env bash
# A Slurm cluster of one machine, everything under one folder: munge with a key of its own,
# slurmctld and slurmd with a slurm.conf written for this machine's cores and memory, running as
# the current user (root is not needed for jobs of the same user).
#
#   scripts/slurm-local.sh start DIR   starts it; prints the line that points the clients at it:
#                                      export SLURM_CONF=DIR/etc/slurm.conf
#   scripts/slurm-local.sh stop DIR    stops it (DIR stays for its logs)
#
# Needs the Debian packages slurmctld, slurmd, slurm-client and munge (scripts/install-deps.sh).
set -euo pipefail

usage() {
  echo "usage: $0 start|stop DIR" >&2
  exit 2
}

[ $# -eq 2 ] || usage
action=$1
dir=$(realpath -m "$2")
conf=$dir/etc/slurm.conf
limit=${SLURM_LOCAL_WAIT:-120}  # seconds to wait for the node to come up

pid_of() {
  [ -s "$1" ] && cat "$1" || true
}

stop_daemon() {
  local pidfile=$1 pid
  pid=$(pid_of "$pidfile")
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || { rm -f "$pidfile"; return 0; }
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$pidfile"
}

free_port() {
  local port
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 20000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  echo "slurm-local: no free port found" >&2
  exit 1
}

write_conf() {
  local cpus memory user host
  cpus=$(nproc)
  memory=$(awk '/MemTotal/ { printf "%d", $2 / 1024 * 0.9 }' /proc/meminfo)
  user=$(id -un)
  host=$(hostname -s)
  cat >"$conf" <<CONF
# One-machine Slurm written by scripts/slurm-local.sh
ClusterName=kaplo-local
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
MinJobAge=600
NodeName=kaplo-node NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=kaplo Nodes=kaplo-node Default=YES MaxTime=INFINITE State=UP
CONF
}

start() {
  for program in munged slurmctld slurmd sinfo sbatch; do
    command -v "$program" >/dev/null 2>&1 || [ -x "/usr/sbin/$program" ] || {
      echo "slurm-local: $program is not installed (scripts/install-deps.sh installs it)" >&2
      exit 1
    }
  done
  export PATH=$PATH:/usr/sbin
  mkdir -p "$dir"/{etc,state,spool,log,run,munge}
  chmod 755 "$dir/munge"  # munged wants its socket reachable; the key itself is for its owner alone
  if [ ! -s "$dir/munge/munge.key" ]; then
    dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 status=none
    chmod 400 "$dir/munge/munge.key"
  fi
  write_conf
  local force=()
  [ "$(id -u)" -ne 0 ] || force=(--force)  # munged refuses root unless told
  munged "${force[@]}" --key-file="$dir/munge/munge.key" --socket="$dir/munge/munge.socket" \
    --pid-file="$dir/munge/munged.pid" --log-file="$dir/munge/munged.log" --seed-file="$dir/munge/munged.seed"
  export SLURM_CONF=$conf
  slurmctld -f "$conf"
  slurmd -f "$conf" -N kaplo-node
  local state=""
  for _ in $(seq 1 $((limit * 2))); do
    state=$(sinfo -h -N -o %T 2>/dev/null | head -n1 || true)
    case $state in
      idle|mixed|allocated) echo "export SLURM_CONF=$conf"; return 0 ;;
    esac
    sleep 0.5
  done
  echo "slurm-local: the node did not come up (state '${state}'); logs in $dir/log" >&2
  stop
  exit 1
}

stop() {
  stop_daemon "$dir/run/slurmd.pid"
  stop_daemon "$dir/run/slurmctld.pid"
  stop_daemon "$dir/munge/munged.pid"
}

case $action in
  start) start ;;
  stop) stop ;;
  *) usage ;;
esac
