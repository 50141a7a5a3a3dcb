#!/usr/bin/env bash
# ardentile-cli beside `vips dzsave` on one tiled JPEG 2000 file (a measurement, not a test):
# wall seconds, CPU share and peak memory (MiB) of each, runs alternating between the two, and
# the ratios ours / vips. The file is the photo-like sample image (ardentile-sample) saved by
# vips (libopenjp2) in tiles of 1024 × 1024, unless --input names one.
#   bench/jp2-vs-vips.sh [--size 30000x30000] [--input FILE.jp2] [--runs 2] [--build DIR]
# Installs libvips-tools when missing (as root): this benchmark alone uses it. The image and
# the outputs go under $BENCH_DIR (default /tmp/ardentile-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
size=30000x30000
input=""
runs=2
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --input) input=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "usage: $0 [--size WxH] [--input FILE] [--runs N] [--build DIR]" >&2; exit 2 ;;
  esac
done
work=${BENCH_DIR:-/tmp/ardentile-bench}
sample=$build/ardentile-sample
cli=$build/ardentile-cli
mkdir -p "$work"
# shellcheck source=bench/lib.sh
source bench/lib.sh
need vips libvips-tools
if [ -z "$input" ]; then
  input="$work/photo-$size.jp2"
  if [ ! -f "$input" ]; then
    tiff=$(bench_image "$size")
    echo "writing $input" >&2
    vips jp2ksave "$tiff" "$input.part.jp2" --tile-width 1024 --tile-height 1024 --Q 40
    mv "$input.part.jp2" "$input"
  fi
fi

# measure NAME COMMAND...: one run; prints NAME WALL CPU% PEAK_MIB.
measure() {
  local name=$1 log="$work/time.log"
  shift
  rm -rf "$work/out" "$work/out.dzi" "$work/out_files"
  /usr/bin/time -v "$@" >/dev/null 2>"$log"
  awk -v name="$name" '
    /Elapsed \(wall clock\)/ { n = split($NF, t, ":"); wall = t[n] + 60 * t[n - 1] + (n > 2 ? 3600 * t[1] : 0) }
    /Percent of CPU/ { cpu = $NF }
    /Maximum resident/ { peak = $NF / 1024 }
    END { printf "%s %.1f %s %.0f\n", name, wall, cpu, peak }' "$log"
}

echo "input $input ($(du -h "$input" | cut -f1)), nproc $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg)"
results=()
for ((run = 0; run < runs; ++run)); do
  # The order turns each run, so that a change of load falls on both.
  if ((run % 2 == 0)); then order="ours vips"; else order="vips ours"; fi
  for who in $order; do
    if [ "$who" = ours ]; then
      results+=("$(measure ours "$cli" "$input" -o "$work/out" --layout dzi)")
    else
      results+=("$(measure vips vips dzsave "$input" "$work/out")")
    fi
    echo "${results[-1]} (load $(cut -d' ' -f1 /proc/loadavg))"
  done
done
printf '%s\n' "${results[@]}" | awk '
  { wall[$1] += $2; peak[$1] = peak[$1] > $4 ? peak[$1] : $4; n[$1]++ }
  END {
    printf "mean wall: ours %.1f s, vips %.1f s (ours / vips %.2f); peak: ours %d MiB, vips %d MiB (%.2f)\n",
      wall["ours"] / n["ours"], wall["vips"] / n["vips"], (wall["ours"] / n["ours"]) / (wall["vips"] / n["vips"]),
      peak["ours"], peak["vips"], peak["ours"] / peak["vips"]
  }'
rm -rf "$work/out" "$work/out.dzi" "$work/out_files"
