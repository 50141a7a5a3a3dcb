#!/usr/bin/env bash
# Makes the built-in sample image and tiles it into a PanoJS pyramid with its viewer page.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=demo-output
mkdir -p "$out"
sample="$out/sample.tif"
if [ ! -f "$sample" ]; then
  echo "Writing the sample image $sample (5000 x 3000)"
  "$build/ardentile-sample" "$sample" 5000 3000
fi
page=$("$build/ardentile-cli" "$sample" -o "$out/panojs" --layout panojs --quality 90 --filter bilinear)
echo
echo "Tiles:       $out/panojs/img/"
echo "Viewer page: $page"
echo "Open it with: xdg-open '$page'"
