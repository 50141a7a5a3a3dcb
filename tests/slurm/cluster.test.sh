#!/usr/bin/env bash
# Starts a one-node Slurm cluster of its own (munged, slurmctld, slurmd as this test's own
# processes, everything in a temporary folder), submits an image in 4 shards with
# tools/slurm/ardentile-sharded.sh, and compares the output with a single run byte for byte.
# The job array and the dependent merge are first run with a stand-in program, which shows
# each shard's arguments, a merge started too early, and a failing shard cancelling the merge.
#
# usage: cluster.test.sh ARDENTILE_CLI ARDENTILE_SAMPLE SOURCE_DIR
# Exit status: 0 passed, 1 failed, 77 skipped.
set -euo pipefail

readonly skip=77
cli=$(realpath "$1")
sample=$(realpath "$2")
source_dir=$(realpath "$3")
sharded=$source_dir/tools/slurm/ardentile-sharded.sh
standin=$source_dir/tests/slurm/standin-cli.sh
shards=4

say() { printf '[cluster test %(%T)T] %s\n' -1 "$*"; }
fail() {
  say "FAIL: $*"
  exit 1
}

# Slurm runs jobs as root here; without root, or without the packages, there is no cluster.
if [[ $(id -u) -ne 0 ]]; then
  say "SKIP: a private Slurm cluster needs root"
  exit $skip
fi
for program in munged slurmctld slurmd sbatch scontrol squeue sinfo scancel; do
  command -v "$program" >/dev/null ||
    { say "SKIP: $program not found (make deps installs slurm-wlm and munge)"; exit $skip; }
done

# Nothing from a surrounding Slurm job or the user's defaults may reach this cluster's commands.
while read -r name; do unset "$name"; done < <(compgen -v | grep -E '^(SLURM|SBATCH|SQUEUE|SINFO|SCONTROL|SCANCEL)_' || true)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/ardentile-cluster.XXXXXX")
chmod 711 "$tmp"
pids=() names=()
cluster_up=0

print_logs() {
  for log in "$tmp"/log/*.log; do
    [[ -f $log ]] || continue
    echo "----- $(basename "$log") (last 40 lines)"
    tail -n 40 "$log"
  done
  for log in "$tmp"/jobs/*.out; do
    [[ -f $log ]] || continue
    echo "----- job output $(basename "$log")"
    cat "$log"
  done
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  if ((status != 0 && status != skip)); then print_logs; fi
  # Jobs first, so no slurmstepd outlives the daemons that started it.
  if ((cluster_up)); then
    scancel --quiet --user=root 2>/dev/null || true
    for _ in {1..20}; do
      [[ -z $(squeue -h -o %i 2>/dev/null) ]] && break
      sleep 0.5
    done
  fi
  local pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in {1..20}; do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.5
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Waits up to $1 seconds for the command after it to succeed, and not at all once one of
# the daemons has ended.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds)) i
  until "$@"; do
    for i in "${!pids[@]}"; do
      kill -0 "${pids[i]}" 2>/dev/null || fail "${names[i]} has ended; see its log below"
    done
    ((SECONDS < deadline)) || return 1
    sleep 0.5
  done
}

# Two TCP ports nothing on this machine uses, so the test runs beside any other Slurm.
used_ports() {
  local table address
  for table in /proc/net/tcp /proc/net/tcp6; do
    [[ -r $table ]] || continue
    while read -r _ address _; do
      if [[ $address == *:* ]]; then echo $((16#${address##*:})); fi
    done <"$table"
  done
}
free_port_pair() {
  local used base
  used=$(used_ports)
  for _ in {1..50}; do
    base=$((20000 + RANDOM % 40000))
    grep -qx "$base" <<<"$used" || grep -qx "$((base + 1))" <<<"$used" || {
      echo "$base"
      return
    }
  done
  return 1
}

mkdir -p "$tmp"/{munge,log,state,spool,run,jobs}
chmod 700 "$tmp/munge"
chmod 755 "$tmp/run"

say "starting munged"
dd if=/dev/urandom of="$tmp/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$tmp/munge/munge.key"
socket=$tmp/run/munge.socket
munged --foreground --force --key-file="$tmp/munge/munge.key" --socket="$socket" \
  --pid-file="$tmp/run/munged.pid" --seed-file="$tmp/munge/munged.seed" \
  --log-file="$tmp/log/munged.log" >>"$tmp/log/munged.log" 2>&1 &
pids+=($!) names+=(munged)
wait_for 10 test -S "$socket" || fail "munged did not open its socket"

node=$(hostname -s)
# Two CPUs let shards run side by side; a node may not claim more than the machine has.
cpus=$(($(nproc) < 2 ? $(nproc) : 2))
port=$(free_port_pair) || fail "no free TCP ports"
export SLURM_CONF=$tmp/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=ardentile-test
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/run/slurmctld.pid
SlurmdPidFile=$tmp/run/slurmd.pid
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/builtin
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
MailProg=/bin/true
KillWait=5
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF

say "starting slurmctld and slurmd for node $node, ports $port and $((port + 1))"
slurmctld -D -i -f "$SLURM_CONF" >>"$tmp/log/slurmctld.log" 2>&1 &
pids+=($!) names+=(slurmctld)
cluster_up=1
wait_for 30 scontrol ping >/dev/null 2>&1 || fail "slurmctld does not answer"
slurmd -D -N "$node" -f "$SLURM_CONF" >>"$tmp/log/slurmd.log" 2>&1 &
pids+=($!) names+=(slurmd)
node_idle() { [[ $(sinfo -h -n "$node" -o %T 2>/dev/null) == idle ]]; }
wait_for 60 node_idle || fail "node $node is not idle: $(sinfo -h -o '%T %E' 2>&1)"
say "cluster up: $(sinfo -h -o '%P %D %T %c CPUs')"

# Runs the sharded script with a time limit; the remaining arguments are its own.
run_sharded() {
  local status=0
  timeout 120 "$sharded" --wait --poll 1 --log-dir "$tmp/jobs" "$@" || status=$?
  ((status != 124)) || echo "(no end within 120 s)"
  return $status
}

# The harness: 4 shards at once, a merge only after all of them, and no merge when one
# fails. The output folder's name has a space to check that arguments reach the job intact.
say "job array and dependent merge, with a stand-in program"
standin_out="$tmp/stand in"
report=$(run_sharded -n "$shards" -c 1 --cli "$standin" -- input.tif -o "$standin_out" --layout zoomify) ||
  fail "sharded run with the stand-in did not complete: $report"
echo "$report"
for ((k = 1; k <= shards; k++)); do
  note="$standin_out/shard-$k-of-$shards"
  [[ -f $note ]] || fail "shard $k did not run"
  [[ $(cat "$note") == "$(printf '%s\n' input.tif -o "$standin_out" --layout zoomify --threads 1 --shard "$k/$shards")" ]] ||
    fail "shard $k got other arguments: $(tr '\n' ' ' <"$note")"
  grep -qx "shard $k/$shards: COMPLETED" <<<"$report" || fail "shard $k not reported completed"
done
[[ -f $standin_out/merged ]] || fail "the merge did not run"
grep -qx "merge: COMPLETED" <<<"$report" || fail "merge not reported completed"

say "a failing shard cancels the merge"
failing_out=$tmp/failing
if report=$(run_sharded -n "$shards" --cli "$standin" -- in.tif -o "$failing_out" --fail-shard 3); then
  fail "the sharded run succeeded though shard 3 failed: $report"
fi
echo "$report"
grep -qx "shard 3/$shards: FAILED" <<<"$report" || fail "shard 3 not reported failed"
grep -q "^merge: CANCELLED" <<<"$report" || fail "merge not reported cancelled"
[[ ! -e $failing_out/merged ]] || fail "the merge ran after a failed shard"

say "4 shards and a merge against a single run"
"$sample" "$tmp/image.tif" 2900 1700 --seed 13 >/dev/null
options=(--layout panojs --quality 80)
timeout 120 "$cli" "$tmp/image.tif" -o "$tmp/single" "${options[@]}" --threads 1 >/dev/null 2>"$tmp/log/single.log" ||
  fail "the single run failed: $(cat "$tmp/log/single.log")"
started=$SECONDS
report=$(run_sharded -n "$shards" -c 1 --cli "$cli" -- "$tmp/image.tif" -o "$tmp/sharded" "${options[@]}") ||
  fail "the sharded run did not complete: $report"
echo "$report"
say "sharded run took $((SECONDS - started)) s"

listing() { (cd "$1" && find . -printf '%y %p\n' | LC_ALL=C sort); }
diff <(listing "$tmp/single") <(listing "$tmp/sharded") >"$tmp/listing.diff" ||
  fail "the sharded output has other files: $(head -n 20 "$tmp/listing.diff")"
diff --recursive --brief --no-dereference "$tmp/single" "$tmp/sharded" >"$tmp/bytes.diff" ||
  fail "the sharded output differs: $(head -n 20 "$tmp/bytes.diff")"
files=$(find "$tmp/single" -type f | wc -l)
((files > 0)) || fail "the single run wrote no files"
say "PASS: $files files identical to the single run's"
