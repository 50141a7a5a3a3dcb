#!/usr/bin/env bash
# The layouts built from pixels, measured (not a timed test):
#  (a) quality: PSNR of the 1/8-scale level at Q90 against the ideal Lanczos-3 downscale, next to
#      the ceiling (that downscale itself encoded once), for 4:2:0 and 4:4:4, on a 4000 x 3000
#      photo-like sample; and the window layouts' Deep Zoom with Lanczos for comparison;
#  (b) speed and peak memory of --layout dzi against --layout deepzoom on the same image.
#   bench/pyramids.sh [--quality-only | --speed-only] [--sizes "16000x8000 64000x32000"] [--build DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
sizes="16000x8000 64000x32000"
quality=1
speed=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --quality-only) speed=0; shift ;;
    --speed-only) quality=0; shift ;;
    *) echo "usage: $0 [--quality-only|--speed-only] [--sizes LIST] [--build DIR]" >&2; exit 2 ;;
  esac
done
cli=$build/ardentile-cli
sample=$build/ardentile-sample
judge=$build/bench/ardentile-pyramid-quality
for tool in /usr/bin/time "$cli" "$sample" "$judge"; do
  command -v "$tool" >/dev/null || { echo "missing $tool (build first)" >&2; exit 1; }
done
work=${BENCH_DIR:-/tmp/ardentile-bench}
mkdir -p "$work"
source bench/lib.sh

if ((quality)); then
  photo=$(bench_image 4000x3000)
  printf '%-28s %8s %8s\n' "1/8 level at Q90, PSNR dB" "4:2:0" "4:4:4"
  declare -A score
  for chroma in 420 444; do
    score[ceiling$chroma]=$("$judge" ceiling "$photo" 90 $chroma)
    for layout in dzi iiif xyz; do
      rm -rf "$work/q"
      "$cli" "$photo" --layout $layout --quality 90 --chroma $chroma -o "$work/q" >/dev/null 2>&1
      score[$layout$chroma]=$("$judge" level "$photo" $layout "$work/q" 90 $chroma)
    done
  done
  rm -rf "$work/q"
  "$cli" "$photo" --layout deepzoom --filter lanczos --quality 90 -o "$work/q" >/dev/null 2>&1
  deepzoom=$("$judge" deepzoom "$photo" "$work/q")
  rm -rf "$work/q"
  printf '%-28s %8s %8s\n' "ceiling (ideal, encoded once)" "${score[ceiling420]}" "${score[ceiling444]}"
  for layout in dzi iiif xyz; do
    printf '%-28s %8s %8s\n' "$layout (lanczos)" "${score[${layout}420]}" "${score[${layout}444]}"
  done
  printf '%-28s %8s %8s\n' "deepzoom (lanczos)" "$deepzoom" "-"
  echo
fi

if ((speed)); then
  # Wall seconds and peak RSS (MiB) of one run.
  measure() {
    rm -rf "$work/out" "$work/out.zip"
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
      echo "failed: $*" >&2; tail -n 5 "$work/stderr.txt" >&2; exit 1; }
    read -r seconds kib <"$work/time.txt"
    echo "$seconds $((kib / 1024))"
  }
  printf '%-34s %10s %10s\n' "job (Q90, lanczos)" "seconds" "peak MiB"
  for size in $sizes; do
    image=$(bench_image "$size")
    read -r dzi_s dzi_m < <(measure "$cli" "$image" --layout dzi --quality 90 -o "$work/out")
    read -r dz_s dz_m < <(measure "$cli" "$image" --layout deepzoom --filter lanczos --quality 90 -o "$work/out")
    rm -rf "$work/out"
    printf '%-34s %10s %10s\n' "dzi $size" "$dzi_s" "$dzi_m" "deepzoom $size" "$dz_s" "$dz_m"
    printf '%-34s %10s %10s\n' "ratio dzi / deepzoom" \
      "$(awk -v a="$dzi_s" -v b="$dz_s" 'BEGIN { printf "%.2f", a / b }')" \
      "$(awk -v a="$dzi_m" -v b="$dz_m" 'BEGIN { printf "%.2f", a / b }')"
  done
fi
