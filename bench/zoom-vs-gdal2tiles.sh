#!/usr/bin/env bash
# The xyz layout's trees of a zoom range beside those gdal2tiles writes of the same range
# (a comparison, not a test): for each shape and range, the number of tiles of each and
# whether their names are the same (our page, data script and viewer folder left aside).
#   bench/zoom-vs-gdal2tiles.sh [--build DIR] [SHAPE...]   (shapes as WIDTHxHEIGHT)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/lib.sh
source bench/lib.sh
shape_args bench/zoom-vs-gdal2tiles.sh 700x500 3000x1100 1x1 -- "$@"
work=${BENCH_WORK:-$build/bench-work}/zoom
need gdal2tiles.py gdal-bin
rm -rf "$work" && mkdir -p "$work"
tiles() { (cd "$1" && find . -type f -path './[0-9]*' | sort); }
for shape in "${shapes[@]}"; do
  input=$work/$shape.tif
  "$build/ardentile-sample" "$input" "${shape%x*}" "${shape#*x}" >/dev/null
  for range in 0 1-2 2- 0-1; do
    rm -rf "$work/gdal" "$work/ours"
    # Ours refuses a zoom above the full resolution, which gdal2tiles enlarges to.
    "$build/ardentile-cli" "$input" -o "$work/ours" --layout xyz --format png --zoom "$range" \
      >/dev/null 2>&1 || { echo "$shape -z $range: refused (above the full resolution)"; continue; }
    gdal2tiles.py -q -p raster --xyz -w none -z "$range" "$input" "$work/gdal"
    theirs=$(tiles "$work/gdal")
    ours=$(tiles "$work/ours")
    same=different
    [[ "$theirs" == "$ours" ]] && same=same
    echo "$shape -z $range: gdal2tiles $(wc -l <<<"$theirs") tiles, ardentile $(wc -l <<<"$ours"), names $same"
  done
done
