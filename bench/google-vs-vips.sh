#!/usr/bin/env bash
# The google layout's trees beside those `vips dzsave --layout google` writes (a comparison,
# not a test): for each shape, plain, with --centre and with --depth one, the number of files
# of each and whether their names are the same (vips' own vips-properties.xml and our page,
# data script and viewer folder left aside), with the files of each zoom.
#   bench/google-vs-vips.sh [--build DIR] [SHAPE...]   (shapes as WIDTHxHEIGHT)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/lib.sh
source bench/lib.sh
shape_args bench/google-vs-vips.sh 700x500 1000x260 3000x3000 -- "$@"
work=${BENCH_WORK:-$build/bench-work}/google
need vips libvips-tools
rm -rf "$work" && mkdir -p "$work"
tiles() { (cd "$1" && find . -type f \( -path './[0-9]*' -o -name blank.png \) | sort); }
for shape in "${shapes[@]}"; do
  input=$work/$shape.png
  "$build/ardentile-sample" "$input" "${shape%x*}" "${shape#*x}" >/dev/null
  for mode in "" --centre "--depth one"; do
    rm -rf "$work/vips" "$work/ours"
    # shellcheck disable=SC2086
    vips dzsave "$input" "$work/vips" --layout google $mode
    # shellcheck disable=SC2086
    "$build/ardentile-cli" "$input" -o "$work/ours" --layout google $mode >/dev/null 2>&1
    theirs=$(tiles "$work/vips")
    ours=$(tiles "$work/ours")
    same=different
    [[ "$theirs" == "$ours" ]] && same=same
    zooms=$(cd "$work/vips" && for z in $(ls -d [0-9]* | sort -n); do
      printf '%s:%s ' "$z" "$(find "$z" -type f | wc -l)"; done)
    echo "$shape ${mode:-plain}: vips $(wc -l <<<"$theirs") files, ardentile $(wc -l <<<"$ours"), names $same; per zoom $zooms"
  done
done
