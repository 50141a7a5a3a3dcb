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
#   deepzoom  --layout deepzoom              vips dzsave --tile-size 256 --overlap 0 .jpg[subsample-mode=on]
#   zoomify   --layout zoomify               vips dzsave --layout zoomify ... (the same tiles)
#   panojs    --layout panojs                vips dzsave --layout google ... (no peer writes PanoJS: the
#                                            same tiles in another tree)
# The last three are the window's layouts, built from the JPEG tiles of the level above through
# strip files on the disk.
# libpng's default zlib strategy for filtered rows (Z_FILTERED) is the same as zlib's default
# at levels 1 to 3, so vips' PNG tiles are then ours exactly. gdal2tiles has no PNG settings:
# its tiles are GDAL's (zlib level 6, libpng's choice of filter per row).
# ardentile-cli resizes with its default Lanczos filter, vips with its 2 x 2 mean, gdal2tiles
# with its average. The floor is ardentile-encode-floor: the image read once and 4/3 of its
# pixels encoded as tiles of the case's size and codec settings on every core, nothing written.
#
#   bench/compare.sh [--sizes "16000x8000 64000x32000"] [--runs 3] [--cases "dzi-420 ..."]
#                    [--build DIR] [--cores 1,2,4,8]
# With --cores, each contender runs once per count N of the list, pinned to the first N cores
# the script may use (taskset) and told to use N threads (ardentile-cli --threads, vips'
# VIPS_CONCURRENCY and --vips-concurrency, gdal2tiles --processes, the floor's THREADS); the
# table then gives each count's walls, the speed-up over the first count, and the main
# thread's share of ardentile-cli's CPU time: the serial part that bounds how far more cores
# can take it (Amdahl: a share s allows at most 1 / (s + (1 - s) / N) on N cores).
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
cores=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cases) cases=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --cores) cores=${2//,/ }; shift 2 ;;
    *) echo "usage: $0 [--sizes LIST] [--runs N] [--cases LIST] [--build DIR] [--cores LIST]" >&2; exit 2 ;;
  esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "--runs takes a whole number from 1" >&2; exit 2; }
# The cores this script may run on, in order: a count of N pins to the first N of them.
mapfile -t allowed < <(taskset -c -p $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); ++c) print c }')
for n in $cores; do
  [[ $n =~ ^[1-9][0-9]*$ ]] && ((n <= ${#allowed[@]})) ||
    { echo "--cores takes counts from 1 to ${#allowed[@]} (the cores this script may use)" >&2; exit 2; }
done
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

# contender CASE WHO IMAGE OUT [THREADS]: the command line of one contender, into the array
# `argv`; THREADS (default: every core) is the number of threads or processes it is told to use.
contender() {
  local jpeg420='.jpg[Q=90,subsample-mode=on]' tiling=(--tile-size 254 --overlap 1)
  local threads=${5:-$(nproc)}
  case "$1:$2" in
    dzi-420:ours) argv=("$cli" "$3" -o "$4" --layout dzi --quality 90) ;;
    dzi-420:peer) argv=(vips dzsave "$3" "$4" "${tiling[@]}" --suffix "$jpeg420") ;;
    dzi-420:floor) argv=("$floor" "$3" jpeg 90 420 256 "$threads") ;;
    dzi-444:ours) argv=("$cli" "$3" -o "$4" --layout dzi --quality 90 --chroma 444) ;;
    dzi-444:peer) argv=(vips dzsave "$3" "$4" "${tiling[@]}" --suffix '.jpg[Q=90,subsample-mode=off]') ;;
    dzi-444:floor) argv=("$floor" "$3" jpeg 90 444 256 "$threads") ;;
    dzi-webp:ours) argv=("$cli" "$3" -o "$4" --layout dzi --format webp --quality 90) ;;
    dzi-webp:peer) argv=(vips dzsave "$3" "$4" "${tiling[@]}" --suffix ".webp[Q=90,effort=$webp_method]") ;;
    dzi-webp:floor) argv=("$floor" "$3" webp 90 420 256 "$threads") ;;
    dzi-png:ours) argv=("$cli" "$3" -o "$4" --layout dzi --format png) ;;
    dzi-png:peer) argv=(vips dzsave "$3" "$4" "${tiling[@]}" --suffix ".png[compression=$png_level,filter=$png_filter]") ;;
    dzi-png:floor) argv=("$floor" "$3" png 90 420 256 "$threads") ;;
    iiif:ours) argv=("$cli" "$3" -o "$4" --layout iiif --quality 90) ;;
    iiif:peer) argv=(vips dzsave "$3" "$4" --layout iiif3 --tile-size 512 --overlap 0 --suffix "$jpeg420") ;;
    iiif:floor) argv=("$floor" "$3" jpeg 90 420 512 "$threads") ;;
    xyz-png:ours) argv=("$cli" "$3" -o "$4" --layout xyz --format png) ;;
    xyz-png:peer) argv=("$gdal2tiles" -q -p raster --xyz --processes="${5:-2}" "$3" "$4") ;;
    xyz-png:floor) argv=("$floor" "$3" png 90 420 256 "$threads") ;;
    deepzoom:ours | zoomify:ours | panojs:ours) argv=("$cli" "$3" -o "$4" --layout "$1" --quality 90) ;;
    deepzoom:peer) argv=(vips dzsave "$3" "$4" --tile-size 256 --overlap 0 --suffix "$jpeg420") ;;
    zoomify:peer) argv=(vips dzsave "$3" "$4" --layout zoomify --tile-size 256 --overlap 0 --suffix "$jpeg420") ;;
    panojs:peer) argv=(vips dzsave "$3" "$4" --layout google --tile-size 256 --overlap 0 --suffix "$jpeg420") ;;
    deepzoom:floor | zoomify:floor | panojs:floor) argv=("$floor" "$3" jpeg 90 420 256 "$threads") ;;
    *) echo "unknown case $1 (cases: dzi-420 dzi-444 dzi-webp dzi-png iiif xyz-png deepzoom zoomify panojs)" >&2; exit 2 ;;
  esac
  if [ -n "${5:-}" ]; then
    case "$2" in
      ours) argv+=(--threads "$5") ;;
      peer) [ "${argv[0]}" = vips ] && argv=(env "VIPS_CONCURRENCY=$5" vips --vips-concurrency="$5" "${argv[@]:1}") ;;
    esac
    argv=(taskset -c "$(IFS=,; echo "${allowed[*]:0:$5}")" "${argv[@]}")
  fi
}

# main_share PID: while the process PID runs, samples the CPU ticks of each of its threads
# (/proc/PID/task/*/stat, user + system) and prints, once it ends, the main thread's share of
# the total in percent. A thread's last sample stands for it: one that ends early loses at
# most one interval.
main_share() {
  local pid=$1 tid ticks
  declare -A last=()
  while [ -d "/proc/$pid/task" ]; do
    for stat in /proc/"$pid"/task/*/stat; do
      # The command name may hold spaces; the fields after its closing parenthesis do not.
      read -r tid ticks < <(awk '{ line = $0; sub(/ \(.*\) /, " X ", line); split(line, f, " ");
        print f[1], f[14] + f[15] }' "$stat" 2>/dev/null) || continue
      [ -n "$tid" ] && last[$tid]=$ticks
    done
    sleep 0.05
  done
  local total=0
  for tid in "${!last[@]}"; do total=$((total + last[$tid])); done
  awk -v m="${last[$pid]:-0}" -v t="$total" 'BEGIN { if (t > 0) printf "%.1f", 100 * m / t; else printf "-" }'
}

# measure CASE WHO IMAGE [THREADS]: one run; appends "wall cpu peak-MiB" to $work/CASE.WHO,
# and for ardentile-cli its main thread's share of CPU to $work/CASE.share.
measure() {
  local out="$work/out-$2" argv share=""
  contender "$1" "$2" "$3" "$out" "${4:-}"
  rm -rf "$out" "$out".dzi "$out"_files
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "${argv[@]}" >/dev/null 2>"$work/stderr.txt" &
  local timer=$! child=""
  if [ "$2" = ours ]; then
    # time's one child is the program (taskset replaces itself with it).
    while [ -z "$child" ] && kill -0 "$timer" 2>/dev/null; do
      child=$(pgrep -P "$timer" | head -n 1) || sleep 0.01
    done
    [ -n "$child" ] && share=$(main_share "$child")
  fi
  wait "$timer" || {
    echo "failed: ${argv[*]}" >&2
    tail -n 5 "$work/stderr.txt" >&2
    exit 1
  }
  rm -rf "$out" "$out".dzi "$out"_files
  awk '{ printf "%.2f %.2f %d\n", $1, $2 + $3, $4 / 1024 }' "$work/time.txt" >>"$work/$1.$2"
  [ -n "$share" ] && echo "$share" >>"$work/$1.share"
  return 0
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
# unpinned_rows SIZE IMAGE: every contender on every core, the table of the medians.
unpinned_rows() {
  printf '%-9s %-16s %9s %9s %9s\n' "$1" "" "wall s" "CPU s" "peak MiB"
  for case in $cases; do
    order=(ours peer floor)
    for who in "${order[@]}" share; do rm -f "$work/$case.$who"; done
    for ((run = 0; run < runs; ++run)); do
      for ((i = 0; i < 3; ++i)); do
        measure "$case" "${order[(run + i) % 3]}" "$2"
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
      "" "ours / floor" "$(ratio "${m[ours1]}" "${m[floor1]}")" "$(ratio "${m[ours2]}" "${m[floor2]}")" "-" \
      "" "main thread %" "$(median "$work/$case.share" 1)" "" ""
  done
}

# pinned_rows SIZE IMAGE: for each case, a row per core count of --cores.
pinned_rows() {
  local case n first=""
  for case in $cases; do
    printf '%-9s %-8s %5s %8s %8s %6s %8s %8s %6s %7s %8s %8s\n' "$1" "$case" cores ours peer \
      "o/p" speed-up floor "o/f" "main %" "ours MiB" "peer MiB"
    first=""
    for n in $cores; do
      local who order=(ours peer floor)
      for who in "${order[@]}" share; do rm -f "$work/$case.$who"; done
      for ((run = 0; run < runs; ++run)); do
        for ((i = 0; i < 3; ++i)); do
          measure "$case" "${order[(run + i) % 3]}" "$2" "$n"
        done
      done
      local w_ours w_peer w_floor
      w_ours=$(median "$work/$case.ours" 1) w_peer=$(median "$work/$case.peer" 1)
      w_floor=$(median "$work/$case.floor" 1)
      [ -n "$first" ] || first=$w_ours
      printf '%-9s %-8s %5s %8s %8s %6s %8s %8s %6s %7s %8s %8s\n' "" "" "$n" "$w_ours" "$w_peer" \
        "$(ratio "$w_ours" "$w_peer")" "$(ratio "$first" "$w_ours")" "$w_floor" "$(ratio "$w_ours" "$w_floor")" \
        "$(median "$work/$case.share" 1)" "$(median "$work/$case.ours" 3)" "$(median "$work/$case.peer" 3)"
    done
  done
}

for size in $sizes; do
  image=$(bench_image "$size")
  echo
  if [ -n "$cores" ]; then pinned_rows "$size" "$image"; else unpinned_rows "$size" "$image"; fi
done
echo
echo "load at end $(cut -d' ' -f1-3 /proc/loadavg)"
