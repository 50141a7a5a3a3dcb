#!/usr/bin/env bash
# ardentile-cli beside its peers on the same photo-like image with the same settings (a
# measurement, not a test). For each case and size: wall seconds, CPU seconds (user + system,
# children included) and peak memory (MiB, the largest resident set of one process: for
# gdal2tiles, whose workers are processes, that of its largest process), the median of the
# runs, and the ratios ours / peer and ours / floor. Runs alternate between the contenders,
# their order turning each run, so that a change of load on the machine falls on all of them.
#
# The cases, JPEG and WebP at quality 90, PNG and WebP with ardentile-cli's own defaults
# (raster/TileFormat.h, chosen with bench/tile-codecs.sh), given to the peer too:
#   dzi-420   --layout dzi                   vips dzsave --tile-size 254 --overlap 1 .jpg[subsample-mode=on]
#   dzi-444   --layout dzi --chroma 444      vips dzsave ... .jpg[subsample-mode=off]
#   dzi-webp  --layout dzi --format webp     vips dzsave ... .webp[Q=90,effort=$webp_method]
#   dzi-png   --layout dzi --format png      vips dzsave ... .png[compression=$png_level,filter=$png_filter]
#   iiif      --layout iiif (512 tiles)      vips dzsave --layout iiif3 --tile-size 512 --overlap 0
#   xyz-png   --layout xyz --format png      gdal2tiles -p raster --xyz --processes=2 (RGBA tiles)
# libpng's default zlib strategy for filtered rows (Z_FILTERED) is the same as zlib's default
# at levels 1 to 3, so vips' PNG tiles are then ours exactly. gdal2tiles has no PNG settings:
# its tiles are GDAL's (zlib level 6, libpng's choice of filter per row).
# ardentile-cli resizes with its default Lanczos filter, vips with its 2 x 2 mean, gdal2tiles
# with its average. The floor is ardentile-encode-floor: the image read once and 4/3 of its
# pixels encoded as tiles of the case's size and codec settings on every core, nothing written.
#
#   bench/compare.sh [--sizes "16000x8000 64000x32000"] [--runs 3] [--cases "dzi-420 ..."]
#                    [--build DIR]
# Installs libvips-tools and gdal-bin when missing (as root): this benchmark alone uses them.
# Images and outputs go under $BENCH_DIR (default /tmp/ardentile-bench); a 64000 x 32000
# image takes 6 GB of disk, and each output about as much again while it is measured.
set -euo pipefail
cd "$(dirname "$0")/.."
# ardentile-cli's PNG and WebP defaults in vips' words.
png_level=1
png_filter=up
webp_method=1
sizes="16000x8000 64000x32000"
runs=3
cases="dzi-420 dzi-444 dzi-webp dzi-png iiif xyz-png"
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cases) cases=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "usage: $0 [--sizes LIST] [--runs N] [--cases LIST] [--build DIR]" >&2; exit 2 ;;
  esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "--runs takes a whole number from 1" >&2; exit 2; }
cli=$(realpath "$build/ardentile-cli")
sample=$(realpath "$build/ardentile-sample")
floor=$(realpath "$build/bench/ardentile-encode-floor")
for tool in /usr/bin/time "$cli" "$sample" "$floor"; do
  [ -x "$tool" ] || { echo "missing $tool (make build)" >&2; exit 1; }
done
# Without its viewer archive ardentile-cli skips the page and does a little less than its peers.
[ -f "$build/dzi.z" ] || { echo "missing $build/dzi.z (make build)" >&2; exit 1; }
work=${BENCH_DIR:-/tmp/ardentile-bench}
mkdir -p "$work"
source bench/lib.sh

need vips libvips-tools
if [[ " $cases " == *" xyz-png "* ]]; then
  # Debian names it gdal2tiles.py; newer GDAL also installs it as gdal2tiles.
  command -v gdal2tiles >/dev/null || need gdal2tiles.py gdal-bin
  gdal2tiles=$(command -v gdal2tiles || command -v gdal2tiles.py)
fi

# contender CASE WHO IMAGE OUT: the command line of one contender, into the array `argv`.
contender() {
  local jpeg420='.jpg[Q=90,subsample-mode=on]' tiling=(--tile-size 254 --overlap 1)
  case "$1:$2" in
    dzi-420:ours) argv=("$cli" "$3" -o "$4" --layout dzi --quality 90) ;;
    dzi-420:peer) argv=(vips dzsave "$3" "$4" "${tiling[@]}" --suffix "$jpeg420") ;;
    dzi-420:floor) argv=("$floor" "$3" jpeg 90 420 256 "$(nproc)") ;;
    dzi-444:ours) argv=("$cli" "$3" -o "$4" --layout dzi --quality 90 --chroma 444) ;;
    dzi-444:peer) argv=(vips dzsave "$3" "$4" "${tiling[@]}" --suffix '.jpg[Q=90,subsample-mode=off]') ;;
    dzi-444:floor) argv=("$floor" "$3" jpeg 90 444 256 "$(nproc)") ;;
    dzi-webp:ours) argv=("$cli" "$3" -o "$4" --layout dzi --format webp --quality 90) ;;
    dzi-webp:peer) argv=(vips dzsave "$3" "$4" "${tiling[@]}" --suffix ".webp[Q=90,effort=$webp_method]") ;;
    dzi-webp:floor) argv=("$floor" "$3" webp 90 420 256 "$(nproc)") ;;
    dzi-png:ours) argv=("$cli" "$3" -o "$4" --layout dzi --format png) ;;
    dzi-png:peer) argv=(vips dzsave "$3" "$4" "${tiling[@]}" --suffix ".png[compression=$png_level,filter=$png_filter]") ;;
    dzi-png:floor) argv=("$floor" "$3" png 90 420 256 "$(nproc)") ;;
    iiif:ours) argv=("$cli" "$3" -o "$4" --layout iiif --quality 90) ;;
    iiif:peer) argv=(vips dzsave "$3" "$4" --layout iiif3 --tile-size 512 --overlap 0 --suffix "$jpeg420") ;;
    iiif:floor) argv=("$floor" "$3" jpeg 90 420 512 "$(nproc)") ;;
    xyz-png:ours) argv=("$cli" "$3" -o "$4" --layout xyz --format png) ;;
    xyz-png:peer) argv=("$gdal2tiles" -q -p raster --xyz --processes=2 "$3" "$4") ;;
    xyz-png:floor) argv=("$floor" "$3" png 90 420 256 "$(nproc)") ;;
    *) echo "unknown case $1 (cases: dzi-420 dzi-444 dzi-webp dzi-png iiif xyz-png)" >&2; exit 2 ;;
  esac
}

# measure CASE WHO IMAGE: one run; appends "wall cpu peak-MiB" to $work/CASE.WHO.
measure() {
  local out="$work/out-$2" argv
  contender "$1" "$2" "$3" "$out"
  rm -rf "$out" "$out".dzi "$out"_files
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "${argv[@]}" >/dev/null 2>"$work/stderr.txt" || {
    echo "failed: ${argv[*]}" >&2
    tail -n 5 "$work/stderr.txt" >&2
    exit 1
  }
  rm -rf "$out" "$out".dzi "$out"_files
  awk '{ printf "%.2f %.2f %d\n", $1, $2 + $3, $4 / 1024 }' "$work/time.txt" >>"$work/$1.$2"
}

# median FILE COLUMN: seconds to 1/100, MiB whole.
median() {
  cut -d' ' -f"$2" "$1" | sort -g | awk -v format="$([ "$2" = 3 ] && echo %d || echo %.2f)" \
    '{ v[NR] = $1 } END { printf format, NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

peer_name() { [ "$1" = xyz-png ] && echo gdal2tiles || echo "vips $(vips --version | cut -d- -f2)"; }

for case in $cases; do contender "$case" ours - -; done # an unknown case stops here
echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%d GiB", $2 / 1048576}' /proc/meminfo);" \
  "load at start $(cut -d' ' -f1-3 /proc/loadavg); $runs run(s) each, medians"
for size in $sizes; do
  image=$(bench_image "$size")
  echo
  printf '%-9s %-16s %9s %9s %9s\n' "$size" "" "wall s" "CPU s" "peak MiB"
  for case in $cases; do
    order=(ours peer floor)
    for who in "${order[@]}"; do rm -f "$work/$case.$who"; done
    for ((run = 0; run < runs; ++run)); do
      for ((i = 0; i < 3; ++i)); do
        measure "$case" "${order[(run + i) % 3]}" "$image"
      done
    done
    declare -A m=()
    for who in "${order[@]}"; do
      for column in 1 2 3; do m[$who$column]=$(median "$work/$case.$who" $column); done
    done
    printf '%-9s %-16s %9s %9s %9s\n' "$case" "ardentile-cli" "${m[ours1]}" "${m[ours2]}" "${m[ours3]}" \
      "" "$(peer_name "$case")" "${m[peer1]}" "${m[peer2]}" "${m[peer3]}" \
      "" "floor" "${m[floor1]}" "${m[floor2]}" "${m[floor3]}" \
      "" "ours / peer" "$(ratio "${m[ours1]}" "${m[peer1]}")" "$(ratio "${m[ours2]}" "${m[peer2]}")" \
      "$(ratio "${m[ours3]}" "${m[peer3]}")" \
      "" "ours / floor" "$(ratio "${m[ours1]}" "${m[floor1]}")" "$(ratio "${m[ours2]}" "${m[floor2]}")" "-"
  done
done
echo
echo "load at end $(cut -d' ' -f1-3 /proc/loadavg)"
