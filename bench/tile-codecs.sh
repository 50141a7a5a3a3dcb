#!/usr/bin/env bash
# Where the time of PNG and WebP tiles goes, and what it buys (a measurement, not a test):
# the level-0 tiles of a Deep Zoom pyramid of a photo-like image and of smooth colour ramps,
# encoded on one thread under each setting by ardentile-tile-codecs (CPU ms per tile, total
# bytes, size relative to libvips' default, PSNR), each after what `vips dzsave --depth one`
# writes for the same tiles with its defaults (`.png`: zlib level 6, no row filter;
# `.webp[Q=90]`: method 4): the tiles' bytes and the process's CPU time per tile, reading the
# image included. The defaults of ardentile-cli's tiles (raster/TileFormat.h) were chosen
# from this.
#   bench/tile-codecs.sh [--size 4000x2000] [--build DIR] [png|webp [SETTING ...]]
# Without a format: both, every setting (PNG's 121 take about 20 minutes at 4000 x 2000).
# Settings as ardentile-tile-codecs takes them: FILTER/LEVEL/STRATEGY for PNG, QUALITY/METHOD
# for WebP.
set -euo pipefail
cd "$(dirname "$0")/.."
size=4000x2000
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    -*) echo "usage: $0 [--size WxH] [--build DIR] [png|webp [SETTING ...]]" >&2; exit 2 ;;
    *) break ;;
  esac
done
sample=$build/ardentile-sample
codecs=$build/bench/ardentile-tile-codecs
for tool in /usr/bin/time "$sample" "$codecs"; do
  command -v "$tool" >/dev/null || { echo "missing $tool (build first)" >&2; exit 1; }
done
work=${BENCH_DIR:-/tmp/ardentile-bench}
mkdir -p "$work"
source bench/lib.sh
need vips libvips-tools
photo=$(bench_image "$size")

# smooth_image WIDTHxHEIGHT: colour ramps with no noise, where PNG's filters and zlib's
# matches count most (made with vips, kept for later runs).
smooth_image() {
  local image="$work/smooth-$1.tif" w=${1%x*} h=${1#*x}
  if [ ! -f "$image" ]; then
    local t="$work/smooth-parts"
    mkdir -p "$t"
    vips xyz "$t/xy.v" "$w" "$h"
    vips extract_band "$t/xy.v" "$t/x.v" 0
    vips extract_band "$t/xy.v" "$t/y.v" 1
    vips linear "$t/x.v" "$t/r.v" "$(awk -v w="$w" 'BEGIN { print 255 / w }')" 0 --uchar
    vips linear "$t/y.v" "$t/g.v" "$(awk -v h="$h" 'BEGIN { print 255 / h }')" 0 --uchar
    vips add "$t/x.v" "$t/y.v" "$t/s.v"
    vips remainder_const "$t/s.v" "$t/m.v" 64
    vips linear "$t/m.v" "$t/b.v" 1 128 --uchar
    vips bandjoin "$t/r.v $t/g.v $t/b.v" "$image.part.tif"
    mv "$image.part.tif" "$image"
    rm -rf "$t"
  fi
  echo "$image"
}
smooth=$(smooth_image "$size")

# vips_tiles SUFFIX: what vips dzsave writes for the level-0 tiles with that suffix.
vips_tiles() {
  local out="$work/codecs-vips"
  rm -rf "$out" "$out.dzi" "$out"_files
  /usr/bin/time -f "%U %S" -o "$work/time.txt" \
    vips dzsave "$image" "$out" --tile-size 254 --overlap 1 --depth one --suffix "$1"
  local count bytes
  count=$(find "$out"_files -type f | wc -l)
  bytes=$(find "$out"_files -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  awk -v what="vips $1" -v count="$count" -v bytes="$bytes" \
    '{ printf "%-22s %8.3f %12d  (CPU ms per tile with reading, bytes)\n", what, ($1 + $2) * 1000 / count, bytes }' \
    "$work/time.txt"
  rm -rf "$out" "$out.dzi" "$out"_files
}

formats=${1:-png webp}
[ $# -gt 0 ] && shift
echo "load at start $(cut -d' ' -f1-3 /proc/loadavg)"
for format in $formats; do
  for image in "$photo" "$smooth"; do
    case "$format" in
      png) vips_tiles .png ;;
      webp) vips_tiles '.webp[Q=90]' ;;
      *) echo "png or webp, not $format" >&2; exit 2 ;;
    esac
    "$codecs" "$image" "$format" "$@"
    echo
  done
done
echo "load at end $(cut -d' ' -f1-3 /proc/loadavg)"
