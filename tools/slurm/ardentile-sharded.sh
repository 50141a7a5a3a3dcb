#!/usr/bin/env bash
# Tiles one image on a Slurm cluster: the shards as one job array, the merge as a job that
# Slurm starts only once every shard has succeeded. The arguments after `--` reach every
# ardentile-cli run unchanged, so the sharded output is that of a single run with them.
set -euo pipefail

program=$(basename "$0")

usage() {
  cat <<EOF
usage: $program -n N [options] -- INPUT -o OUT [ardentile-cli options]

Tiles one image on a Slurm cluster in N shards. It submits one job array of N tasks,
task K running \`ardentile-cli INPUT -o OUT [options] --shard K/N\`, and one merge job,
\`ardentile-cli INPUT -o OUT [options] --merge N\`, which starts only after every shard
has succeeded (and is cancelled if one fails). Everything after \`--\` is passed to each
run exactly as given, as for a single run; INPUT and OUT must be on a file system that
every node sees. Relative paths are taken from the current folder.

Options:
  -n, --shards N           number of shards (required)
  -p, --partition NAME     Slurm partition (default: the cluster's default partition)
  -t, --time LIMIT         time limit of each shard and of the merge, in sbatch's format,
                           e.g. 90 (minutes) or 4:00:00
  -c, --cpus-per-task C    CPUs for each shard and for the merge; ardentile-cli then runs C
                           worker threads, unless --threads is among its options
  -J, --job-name NAME      name of the jobs (default: ardentile)
      --log-dir DIR        folder for the jobs' output files (default: the current folder):
                           NAME-SHARDJOB_K.out for the shards, NAME-merge-MERGEJOB.out
      --cli PATH           the ardentile-cli to run (default: the one on PATH)
      --sbatch-arg ARG     one more sbatch option for every job, repeatable,
                           e.g. --sbatch-arg=--mem=8G --sbatch-arg=--account=proj
  -w, --wait               wait until the merge has ended, print the state of every job,
                           and exit 0 only if the merge completed
      --poll SECONDS       with --wait, seconds between looks at the queue (default: 5)
  -h, --help               this text

Prints the job ids, one line each:
  shards JOBID (array 1-N)
  merge JOBID
Watch them with \`squeue -u \$USER\`; \`scancel SHARDJOB MERGEJOB\` stops both.
Exit status: 0 submitted (with --wait: the merge completed), 1 failed, 2 usage error.
EOF
}

die_usage() {
  echo "$program: $1" >&2
  echo "Run $program --help for the options." >&2
  exit 2
}

shards='' partition='' time_limit='' cpus='' job_name=ardentile log_dir=. cli='' wait=0 poll=5
sbatch_extra=()

while (($#)); do
  case $1 in
    -h | --help) usage; exit 0 ;;
    --) shift; break ;;
    -w | --wait) wait=1; shift; continue ;;
    --*=*) option=${1%%=*} value=${1#*=}; shift ;;
    -*)
      (($# >= 2)) || die_usage "$1 needs a value"
      option=$1 value=$2; shift 2 ;;
    *) die_usage "unexpected '$1': put the ardentile-cli arguments after --" ;;
  esac
  case $option in
    -n | --shards) shards=$value ;;
    -p | --partition) partition=$value ;;
    -t | --time) time_limit=$value ;;
    -c | --cpus-per-task) cpus=$value ;;
    -J | --job-name) job_name=$value ;;
    --log-dir) log_dir=$value ;;
    --cli) cli=$value ;;
    --sbatch-arg) sbatch_extra+=("$value") ;;
    --poll) poll=$value ;;
    *) die_usage "unknown option $option" ;;
  esac
done

cli_args=("$@")
[[ -n $shards ]] || die_usage "the number of shards (-n N) is required"
[[ $shards =~ ^[1-9][0-9]*$ ]] || die_usage "-n: expected a positive whole number, got '$shards'"
[[ -z $cpus || $cpus =~ ^[1-9][0-9]*$ ]] || die_usage "-c: expected a positive whole number, got '$cpus'"
[[ $poll =~ ^[1-9][0-9]*$ ]] || die_usage "--poll: expected a positive whole number of seconds"
((${#cli_args[@]})) || die_usage "the ardentile-cli arguments (INPUT -o OUT ...) go after --"
for argument in "${cli_args[@]}"; do
  case $argument in
    --shard | --shard=* | --merge | --merge=*)
      die_usage "$argument is added by this script; give the arguments of a single run" ;;
  esac
done

if [[ -z $cli ]]; then
  cli=$(command -v ardentile-cli) || {
    echo "$program: ardentile-cli is not on PATH; give it with --cli PATH" >&2
    exit 1
  }
fi
[[ -x $cli ]] || { echo "$program: $cli is not an executable program" >&2; exit 1; }
# The jobs start on other nodes, perhaps from another folder: name the program absolutely.
cli=$(realpath "$cli")
command -v sbatch >/dev/null || { echo "$program: sbatch not found: is Slurm installed here?" >&2; exit 1; }
mkdir -p "$log_dir"
log_dir=$(realpath "$log_dir")

# Unless told otherwise, use the CPUs Slurm grants, not every core of the node.
threads_line='threads=()'
has_threads=0
for argument in "${cli_args[@]}"; do
  [[ $argument == --threads || $argument == --threads=* ]] && has_threads=1
done
if ((!has_threads)) && [[ -n $cpus ]]; then
  threads_line='threads=(--threads "${SLURM_CPUS_PER_TASK:-0}")'
fi

# A batch script that runs ardentile-cli with the given arguments and then `$1`, quoted so
# that any character in a path survives.
job_script() {
  printf '#!/bin/bash\nset -eu\n%s\n' "$threads_line"
  printf 'exec %q' "$cli"
  printf ' %q' "${cli_args[@]}"
  printf ' ${threads[@]+"${threads[@]}"} %s\n' "$1"
}

common=(--parsable --chdir="$PWD")
[[ -n $partition ]] && common+=(--partition="$partition")
[[ -n $time_limit ]] && common+=(--time="$time_limit")
[[ -n $cpus ]] && common+=(--cpus-per-task="$cpus")
common+=(${sbatch_extra[@]+"${sbatch_extra[@]}"})

job_id() { # sbatch --parsable prints JOBID or JOBID;CLUSTER
  local line=$1
  line=${line%%;*}
  [[ $line =~ ^[0-9]+$ ]] || return 1
  echo "$line"
}

submitted=$(job_script "--shard \"\$SLURM_ARRAY_TASK_ID/$shards\"" |
  sbatch "${common[@]}" --array="1-$shards" --job-name="$job_name" \
    --output="$log_dir/%x-%A_%a.out") || {
  echo "$program: sbatch refused the shards" >&2
  exit 1
}
shard_job=$(job_id "$submitted") || { echo "$program: unexpected sbatch answer: $submitted" >&2; exit 1; }
echo "shards $shard_job (array 1-$shards)"

submitted=$(job_script "--merge $shards" |
  sbatch "${common[@]}" --dependency="afterok:$shard_job" --kill-on-invalid-dep=yes \
    --job-name="$job_name" --output="$log_dir/%x-merge-%j.out") || submitted=
merge_job=$(job_id "$submitted") || {
  # Shards without their merge would only leave an unfinished folder behind.
  echo "$program: sbatch refused the merge; cancelling the shards $shard_job" >&2
  scancel "$shard_job" || true
  exit 1
}
echo "merge $merge_job"

((wait)) || exit 0

# One job's state (one line per array task), or nothing once Slurm has forgotten it.
job_states() {
  scontrol -o show job "$1" 2>/dev/null |
    sed -n 's/.*JobId=\([0-9]*\).*ArrayTaskId=\([0-9]*\).*JobState=\([A-Z_]*\).*/\2 \3/p; t
            s/.*JobId=\([0-9]*\) .*JobState=\([A-Z_]*\).*/\1 \2/p'
}

misses=0
while :; do
  state=$(job_states "$merge_job" | awk '{print $2}')
  case $state in
    PENDING | RUNNING | CONFIGURING | COMPLETING | REQUEUED | RESIZING | SUSPENDED) misses=0 ;;
    '')
      # A busy controller may not answer once; a job it has forgotten stays unknown.
      if ((++misses == 5)); then
        state="UNKNOWN (Slurm does not answer about job $merge_job)"
        break
      fi ;;
    *) break ;;
  esac
  sleep "$poll"
done

job_states "$shard_job" | sort -n | while read -r task task_state; do
  echo "shard $task/$shards: $task_state"
done
reason=$(scontrol -o show job "$merge_job" 2>/dev/null | sed -n 's/.* Reason=\([^ ]*\).*/\1/p')
[[ $reason == None ]] && reason=
echo "merge: $state${reason:+ ($reason)}"
[[ $state == COMPLETED ]]
