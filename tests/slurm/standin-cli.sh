#!/usr/bin/env bash
# Takes ardentile-cli's place in the cluster test, to show what the scheduler does: each shard
# leaves a note of its arguments in the output folder, and the merge fails unless every
# shard's note is already there, so a merge started too early shows. `--fail-shard K` makes
# shard K fail.
set -euo pipefail

output='' shard='' merge='' fail=''
arguments=("$@")
while (($#)); do
  case $1 in
    -o | --output) output=$2; shift ;;
    --shard) shard=$2; shift ;;
    --merge) merge=$2; shift ;;
    --fail-shard) fail=$2; shift ;;
  esac
  shift
done
[[ -n $output ]] || { echo "stand-in: no -o" >&2; exit 2; }
mkdir -p "$output"

if [[ -n $shard ]]; then
  [[ ${shard%/*} == "$fail" ]] && { echo "stand-in: shard $shard fails as asked" >&2; exit 1; }
  # A little work time, so that the shards overlap and the merge has something to wait for.
  sleep 1
  printf '%s\n' "${arguments[@]}" >"$output/shard-${shard%/*}-of-${shard#*/}"
elif [[ -n $merge ]]; then
  for ((k = 1; k <= merge; k++)); do
    [[ -f $output/shard-$k-of-$merge ]] || { echo "stand-in: merge before shard $k" >&2; exit 1; }
  done
  printf '%s\n' "${arguments[@]}" >"$output/merged"
else
  echo "stand-in: neither --shard nor --merge" >&2
  exit 2
fi
