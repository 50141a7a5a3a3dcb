#!/usr/bin/env bash
# Side-by-side timing of ardentile-cli against libvips' dzsave on the same photo-like TIFF:
# median wall time and peak memory of each, and the ratios ours / vips.
#   bench/compare.sh [--size WIDTHxHEIGHT] [--runs N] [--build DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
size=16000x8000
runs=3
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "usage: $0 [--size WIDTHxHEIGHT] [--runs N] [--build DIR]" >&2; exit 2 ;;
  esac
done
width=${size%x*}
height=${size#*x}
for tool in vips /usr/bin/time "$build/ardentile-cli" "$build/ardentile-sample"; do
  command -v "$tool" >/dev/null || { echo "missing $tool (run make deps and make)" >&2; exit 1; }
done

work=${BENCH_DIR:-/tmp/ardentile-bench}
mkdir -p "$work"
image="$work/photo-$size.tif"
[ -f "$image" ] || { echo "writing $image"; "$build/ardentile-sample" "$image" "$width" "$height"; }

# Runs a command `runs` times; prints the median wall seconds and the largest peak RSS (MiB).
measure() {
  local times=() peak=0
  for _ in $(seq "$runs"); do
    rm -rf "$work/out"
    mkdir -p "$work/out"
    if ! /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt"; then
      echo "failed: $*" >&2
      tail -n 5 "$work/stderr.txt" >&2
      exit 1
    fi
    read -r seconds kib <"$work/time.txt"
    times+=("$seconds")
    ((kib > peak)) && peak=$kib
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  echo "$median $((peak / 1024))"
}

printf '%-34s %10s %10s\n' "job ($size, tile 256, Q90)" "median s" "peak MiB"
row() { printf '%-34s %10s %10s\n' "$1" "$2" "$3"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

declare -A wall mem
run() {
  local name=$1; shift
  local seconds mib
  read -r seconds mib < <(measure "$@")
  wall[$name]=$seconds
  mem[$name]=$mib
  row "$name" "${wall[$name]}" "${mem[$name]}"
}

cli=("$build/ardentile-cli" "$image" -o "$work/out" --quality 90)
run "vips dzsave (deepzoom)" vips dzsave "$image" "$work/out/dz" --tile-size 256 --overlap 0 --suffix '.jpg[Q=90]'
run "ours deepzoom bilinear" "${cli[@]}" --layout deepzoom --filter bilinear
run "ours deepzoom bilinear --threads 1" "${cli[@]}" --layout deepzoom --filter bilinear --threads 1
run "ours deepzoom lanczos" "${cli[@]}" --layout deepzoom --filter lanczos
run "vips dzsave --layout zoomify" vips dzsave "$image" "$work/out/zf" --layout zoomify --tile-size 256 --overlap 0 --suffix '.jpg[Q=90]'
run "ours zoomify bilinear" "${cli[@]}" --layout zoomify --filter bilinear
run "ours zoomify bilinear --threads 1" "${cli[@]}" --layout zoomify --filter bilinear --threads 1
run "ours zoomify lanczos" "${cli[@]}" --layout zoomify --filter lanczos

echo
echo "ratios ours / vips (wall time, peak memory):"
for layout in deepzoom zoomify; do
  vips_name="vips dzsave (deepzoom)"
  [ "$layout" = zoomify ] && vips_name="vips dzsave --layout zoomify"
  for variant in "bilinear" "bilinear --threads 1" "lanczos"; do
    name="ours $layout $variant"
    printf '  %-36s time %s  memory %s\n' "$name" "$(ratio "${wall[$name]}" "${wall[$vips_name]}")" \
      "$(ratio "${mem[$name]}" "${mem[$vips_name]}")"
  done
done
rm -rf "$work/out"
