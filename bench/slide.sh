#!/usr/bin/env bash
# ardentile-cli beside vips dzsave on one whole-slide image in Aperio's layout (a measurement,
# not a test): wall seconds and peak memory (MiB) of each run, and their medians, runs
# alternating between the two so that a change of load falls on both. The slide is the
# photo-like sample image written as a tiled JPEG pyramid of 240 × 240 tiles (quality 80) by
# vips, with the ImageDescription of Aperio's scanners set by tiffset; both read it through
# OpenSlide. Both make a DZI of 254-pixel tiles, overlap 1, JPEG quality 75 (vips' default);
# ardentile-cli resizes with its Lanczos filter, vips with its 2 × 2 mean.
#   bench/slide.sh [--size 30000x30000] [--runs 3] [--build DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
size=30000x30000
runs=3
build=build
while (($#)); do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "usage: bench/slide.sh [--size WxH] [--runs N] [--build DIR]" >&2; exit 2 ;;
  esac
done
work=${BENCH_WORK:-$build/bench-work}
sample=$build/ardentile-sample
cli=$build/ardentile-cli
mkdir -p "$work"
# shellcheck source=bench/lib.sh
source bench/lib.sh
need vips libvips-tools
need tiffset libtiff-tools

slide="$work/slide-$size.svs"
if [ ! -f "$slide" ]; then
  image=$(bench_image "$size")
  echo "writing $slide" >&2
  vips tiffsave "$image" "$slide.part.tif" --tile --tile-width 240 --tile-height 240 \
    --compression jpeg --Q 80 --pyramid
  w=${size%x*} h=${size#*x}
  tiffset -d 0 -s 270 "$(printf 'Aperio Image Library v10.0.50\r\n%sx%s [0,0 %sx%s] (240x240) JPEG/RGB Q=80|AppMag = 20|MPP = 0.4990' "$w" "$h" "$w" "$h")" \
    "$slide.part.tif"
  mv "$slide.part.tif" "$slide"
fi

# run NAME COMMAND...: one timed run; prints "NAME WALL PEAK_MIB".
run() {
  local name=$1 log="$work/slide-time.log"
  shift
  rm -rf "$work/slide-out" "$work/slide-out_files" "$work/slide-out.dzi"
  /usr/bin/time -f '%e %M' -o "$log" "$@" >/dev/null 2>&1
  read -r wall kib <"$log"
  echo "$name $wall $((kib / 1024))"
}

echo "nproc $(nproc); load before: $(cut -d' ' -f1-3 /proc/loadavg); slide $slide ($(du -h "$slide" | cut -f1))"
results=()
for ((i = 0; i < runs; ++i)); do
  if ((i % 2 == 0)); then
    results+=("$(run ardentile "$cli" "$slide" -o "$work/slide-out" --quality 75)")
    results+=("$(run vips vips dzsave "$slide" "$work/slide-out")")
  else
    results+=("$(run vips vips dzsave "$slide" "$work/slide-out")")
    results+=("$(run ardentile "$cli" "$slide" -o "$work/slide-out" --quality 75)")
  fi
done
rm -rf "$work/slide-out" "$work/slide-out_files" "$work/slide-out.dzi"
printf '%s\n' "${results[@]}"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
# median NAME COLUMN: the median of that column over the contender's runs.
median() {
  printf '%s\n' "${results[@]}" | awk -v n="$1" -v c="$2" '$1 == n { print $c }' | sort -n |
    awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
for name in ardentile vips; do
  echo "$name: median wall $(median "$name" 2) s, median peak $(median "$name" 3) MiB"
done
