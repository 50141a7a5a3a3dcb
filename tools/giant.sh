#!/usr/bin/env bash
# Runs ardentile-cli on images at the limit of 1,000,000 pixels a side and reports the time,
# the peak memory (resident set) and the tiles per level of each run:
#   - a sparse raw image 1,000,000 × 3 with tiles of 128 (7,813 strip files at once),
#     once as the system allows and once with at most 256 open files;
#   - a sparse raw image 8 × 1,000,000;
#   - a photo-like TIFF 200,000 × 1,024 from ardentile-sample, copied by libtiff's tiffcp into
#     JPEG-compressed 256 × 256 tiles and into LZW strips, to show that a tiled file costs one
#     row of tiles of memory.
#   tools/giant.sh [BUILD_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli="$PWD/$build/ardentile-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run NAME EXPECTED_LEVELS EXPECTED_FULL_TILES [prlimit options] -- CLI arguments
run() {
  local name=$1 levels=$2 full=$3
  shift 3
  local limit=()
  while [ "$1" != "--" ]; do limit+=("$1"); shift; done
  shift
  local out="$work/$name"
  local timing="$work/$name.time"
  local runner=(/usr/bin/time -v -o "$timing")
  ((${#limit[@]})) && runner+=(prlimit "${limit[@]}")
  "${runner[@]}" "$cli" "$@" --layout panojs --tile-size 128 -o "$out" >/dev/null 2>"$work/$name.err" || {
    cat "$work/$name.err" >&2
    echo "giant: $name failed" >&2
    exit 1
  }
  local rss elapsed
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$timing")
  elapsed=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$timing")
  # Tiles per PanoJS level: the five digits after the image name.
  local counts
  counts=$(ls "$out/img" | sed -n 's/^.*_\([0-9]\{5\}\)_[0-9]\{5\}_[0-9]\{5\}\.jpg$/\1/p' | sort | uniq -c |
    awk '{printf "%s%d", (NR > 1 ? " " : ""), $1}')
  local found_levels
  found_levels=$(($(echo "$counts" | wc -w) - 1))
  printf 'giant: %-34s %8s  peak RSS %7.1f MiB  levels %2d  tiles per level: %s\n' \
    "$name" "$elapsed" "$(echo "$rss / 1024" | bc -l)" "$found_levels" "$counts"
  local first=${counts%% *}
  if [ "$found_levels" != "$levels" ] || [ "$first" != "$full" ]; then
    echo "giant: $name: expected $levels levels and $full full-resolution tiles" >&2
    exit 1
  fi
}

truncate -s $((1000000 * 3 * 3)) "$work/wide.raw"
truncate -s $((8 * 1000000 * 3)) "$work/tall.raw"
run wide 13 7813 -- "$work/wide.raw" --raw-size 1000000x3
run wide-256-open-files 13 7813 --nofile=256:256 -- "$work/wide.raw" --raw-size 1000000x3
run tall 17 7813 -- "$work/tall.raw" --raw-size 8x1000000

if command -v tiffcp >/dev/null; then
  "$PWD/$build/ardentile-sample" "$work/photo.tif" 200000 1024
  tiffcp -t -w 256 -l 256 -c jpeg:90 "$work/photo.tif" "$work/tiled.tif"
  tiffcp -c lzw "$work/photo.tif" "$work/strips.tif"
  rm "$work/photo.tif"
  run tiled-jpeg-tiff 11 12504 -- "$work/tiled.tif"
  run lzw-strip-tiff 11 12504 -- "$work/strips.tif"
fi
