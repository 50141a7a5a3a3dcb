#!/usr/bin/env bash
# Splitting and resuming, measured on this machine:
# - a 16000 x 8000 job killed (kill -9) at about half its time, then resumed: the time of
#   the resumed run against that of a whole run (the aim: at most 0.6);
# - a 64000 x 32000 image as one job, and as 2 shards side by side plus the merge: wall time
#   and peak memory of each run, and whether both outputs are the same bytes;
#   bench/shards.sh [--size WIDTHxHEIGHT] [--resume-size WIDTHxHEIGHT] [--build DIR]
#                   [-- more ardentile-cli options]
# Images and outputs go under $BENCH_DIR (default /tmp/ardentile-bench); the big image takes
# 6 GB of disk, its output about as much again for each of the two runs.
set -euo pipefail
cd "$(dirname "$0")/.."
size=64000x32000
resume_size=16000x8000
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --resume-size) resume_size=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: $0 [--size WxH] [--resume-size WxH] [--build DIR] [-- cli options]" >&2; exit 2 ;;
  esac
done
# The figures on record were taken with the panojs layout; other options replace it.
options=("$@")
((${#options[@]})) || options=(--layout panojs)
cli=$(realpath "$build/ardentile-cli")
sample=$(realpath "$build/ardentile-sample")
for tool in /usr/bin/time "$cli" "$sample"; do
  [ -x "$tool" ] || { echo "missing $tool (run make deps and make)" >&2; exit 1; }
done
work=${BENCH_DIR:-/tmp/ardentile-bench}
mkdir -p "$work"
source bench/lib.sh

# Runs ardentile-cli with the arguments; "seconds peak-MiB" into the named file.
timed() {
  local into=$1
  shift
  /usr/bin/time -f "%e %M" -o "$into" "$cli" "$@" >/dev/null 2>>"$work/stderr.txt" || {
    echo "failed: ardentile-cli $*" >&2
    tail -n 5 "$work/stderr.txt" >&2
    exit 1
  }
}
report() { # label, time file
  local seconds kib
  read -r seconds kib <"$2"
  printf '  %-28s %8.1f s %8d MiB\n' "$1" "$seconds" $((kib / 1024))
}

echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%d GiB", $2 / 1048576}' /proc/meminfo)," \
  "load $(cut -d' ' -f1-3 /proc/loadavg); options: ${options[*]}"

image=$(bench_image "$resume_size")
echo "$resume_size killed (kill -9) at half the time of a whole run, then resumed:"
rm -rf "$work/whole" "$work/resumed"
timed "$work/whole.time" "$image" -o "$work/whole" "${options[@]}"
report "whole run" "$work/whole.time"
read -r whole _ <"$work/whole.time"
# Half way by the clock: a lower-level tile costs several full-resolution ones, so half the
# tiles is far less than half the work. Other loads on the machine shift it either way.
total=$(find "$work/whole" -name '*.jpg' | wc -l)
started=$(date +%s.%N)
"$cli" "$image" -o "$work/resumed" "${options[@]}" >/dev/null 2>>"$work/stderr.txt" &
job=$!
sleep "$(echo "$whole / 2" | bc -l)"
kill -9 "$job" 2>/dev/null || true
wait "$job" 2>/dev/null || true
printf '  killed after %.1f s with %d of %d tiles written\n' \
  "$(echo "$(date +%s.%N) - $started" | bc)" "$(find "$work/resumed" -name '*.jpg' | wc -l)" "$total"
timed "$work/resume.time" "$image" -o "$work/resumed" "${options[@]}" --resume
report "resumed run" "$work/resume.time"
read -r resumed _ <"$work/resume.time"
printf '  resumed / whole: %.2f\n' "$(echo "$resumed / $whole" | bc -l)"
diff -r -q "$work/whole" "$work/resumed" >/dev/null && echo "  outputs identical" ||
  { echo "  OUTPUTS DIFFER"; exit 1; }
rm -rf "$work/whole" "$work/resumed"

image=$(bench_image "$size")
echo "$size as one job, and as 2 shards side by side plus the merge:"
rm -rf "$work/one" "$work/sharded"
timed "$work/one.time" "$image" -o "$work/one" "${options[@]}"
report "one job" "$work/one.time"
started=$(date +%s.%N)
timed "$work/shard1.time" "$image" -o "$work/sharded" "${options[@]}" --shard 1/2 &
first=$!
timed "$work/shard2.time" "$image" -o "$work/sharded" "${options[@]}" --shard 2/2 &
second=$!
wait "$first"
wait "$second"
report "shard 1/2" "$work/shard1.time"
report "shard 2/2" "$work/shard2.time"
timed "$work/merge.time" "$image" -o "$work/sharded" "${options[@]}" --merge 2
report "merge" "$work/merge.time"
printf '  %-28s %8.1f s\n' "2 shards + merge, wall" "$(echo "$(date +%s.%N) - $started" | bc)"
if diff -r -q "$work/one" "$work/sharded" >/dev/null; then
  echo "  outputs identical: $(find "$work/one" -type f | wc -l) files"
else
  echo "  OUTPUTS DIFFER"
  exit 1
fi
rm -rf "$work/one" "$work/sharded"
