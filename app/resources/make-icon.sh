#!/usr/bin/env bash
set -euo pipefail
# Draws the program icon: a pyramid of tiles, one level per row (full resolution at the
# bottom), the way the tiler builds them. Usage: make-icon.sh OUT.png (needs ImageMagick).
t=52; g=6
args=(-size 256x256 xc:none -stroke white -strokewidth 3)
row() {
  local n=$1 y=$2 c=$3; local w=$((n*t+(n-1)*g)); local x0=$(((256-w)/2))
  for ((i=0;i<n;i++)); do x=$((x0+i*(t+g))); args+=(-fill "$c" -draw "roundrectangle $x,$y $((x+t)),$((y+t)) 7,7"); done
}
row 4 160 '#1d4e89'; row 2 102 '#2a83b8'; row 1 44 '#f2a541'
args+=(-stroke none -fill '#1d4e89' -draw "circle 128,70 128,63")
convert "${args[@]}" -depth 8 "$1"
