#!/usr/bin/env bash
# Peak memory of ardentile-cli on the inputs the command line converts, against an 8-bit TIFF
# of the same width: a 16-bit TIFF 60000 pixels wide and a PNG 30000 pixels wide. Memory
# follows the width (one tile row of strips, one line of the reader), so each pair shares it.
# Prints the peak resident set (/usr/bin/time %M) and wall time of every run and the ratio of
# each converted kind to its 8-bit TIFF; the goal is a ratio within 1.10.
#   bench/input-memory.sh [--tiff-size WxH] [--png-size WxH] [--layout L] [--build DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
tiff_size=60000x30000
png_size=30000x20000
layout=none
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --tiff-size) tiff_size=$2; shift 2 ;;
    --png-size) png_size=$2; shift 2 ;;
    --layout) layout=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "usage: $0 [--tiff-size WxH] [--png-size WxH] [--layout L] [--build DIR]" >&2; exit 2 ;;
  esac
done
for tool in /usr/bin/time "$build/ardentile-cli" "$build/ardentile-sample"; do
  [ -x "$tool" ] || { echo "missing $tool (run make deps and make)" >&2; exit 1; }
done
work=${BENCH_DIR:-/tmp/ardentile-input-bench}
mkdir -p "$work"
trap 'rm -rf "$work/out"' EXIT

# make FILE WIDTH HEIGHT [sample options]: the image, unless an earlier run left it.
make_image() {
  local file=$1 width=$2 height=$3
  shift 3
  [ -f "$file" ] && return
  echo "writing $file" >&2
  "$build/ardentile-sample" "$file" "$width" "$height" "$@"
}

# run NAME FILE: tiles the file; prints its peak memory in MiB and its wall seconds.
run() {
  local name=$1 file=$2
  rm -rf "$work/out"
  mkdir -p "$work/out"
  if ! /usr/bin/time -f "%M %e" -o "$work/time.txt" "$build/ardentile-cli" "$file" \
      -o "$work/out" --layout "$layout" >/dev/null 2>"$work/stderr.txt"; then
    echo "failed: $name" >&2
    tail -n 5 "$work/stderr.txt" >&2
    exit 1
  fi
  read -r kib seconds <"$work/time.txt"
  printf '%-34s %8d MiB %9.1f s\n' "$name" $((kib / 1024)) "$seconds" >&2
  echo "$kib"
}

ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'
}

tw=${tiff_size%x*} th=${tiff_size#*x}
pw=${png_size%x*} ph=${png_size#*x}
make_image "$work/wide-8.tif" "$tw" "$th"
make_image "$work/wide-16.tif" "$tw" "$th" --bits 16
make_image "$work/png-width-8.tif" "$pw" "$ph"
make_image "$work/photo.png" "$pw" "$ph"

echo "layout $layout; peak resident memory and wall time:" >&2
tiff8=$(run "8-bit TIFF ${tw}x${th}" "$work/wide-8.tif")
tiff16=$(run "16-bit TIFF ${tw}x${th}" "$work/wide-16.tif")
png8=$(run "8-bit TIFF ${pw}x${ph}" "$work/png-width-8.tif")
png=$(run "PNG ${pw}x${ph}" "$work/photo.png")
r16=$(ratio "$tiff16" "$tiff8")
rpng=$(ratio "$png" "$png8")
echo "16-bit TIFF / 8-bit TIFF: $r16"
echo "PNG / 8-bit TIFF:         $rpng"
awk -v a="$r16" -v b="$rpng" 'BEGIN { exit !(a <= 1.10 && b <= 1.10) }' ||
  { echo "input-memory: a ratio is above 1.10" >&2; exit 1; }
