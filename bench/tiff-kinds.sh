#!/usr/bin/env bash
# The TIFF kinds beyond 8 and 16-bit unsigned RGB, each made by libvips (and libtiff's tiffcp
# and tiffset) at two heights, the second twice the first: a bilevel G4 scan in one strip, a
# float RGB image under deflate's float predictor, 16-bit signed grey, and an OME-TIFF of three 16-bit channels. Prints, for each, the peak
# resident memory (/usr/bin/time %M) of ardentile-cli at both heights and their ratio, which
# should stay within 1.10 (memory follows the width, not the height); then how far the
# full-resolution tiles lie from libvips's own decode of the file, brought to 8 bits by the
# same rule (PSNR by ImageMagick's compare; "inf" for identical pixels).
#   bench/tiff-kinds.sh [--size WxH] [--build DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
size=12000x8000
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "usage: $0 [--size WxH] [--build DIR]" >&2; exit 2 ;;
  esac
done
for tool in /usr/bin/time vips tiffcp tiffset compare "$build/ardentile-cli"; do
  command -v "$tool" >/dev/null || { echo "missing $tool (libvips-tools, libtiff-tools, imagemagick)" >&2; exit 1; }
done
work=${BENCH_DIR:-/tmp/ardentile-tiff-kinds}
mkdir -p "$work"
trap 'rm -rf "$work/out" "$work"/*.v' EXIT
width=${size%x*} height=${size#*x}

# make KIND HEIGHT: $work/KIND-WIDTHxHEIGHT.tif, unless an earlier run left it.
make_kind() {
  local kind=$1 h=$2 f="$work/$1-${width}x$2.tif"
  [ -f "$f" ] && return
  echo "writing $f" >&2
  vips xyz "$work/xy.v" "$width" "$h"
  vips bandmean "$work/xy.v" "$work/ramp.v"
  case "$kind" in
    g4)
      vips remainder_const "$work/ramp.v" "$work/r.v" 97
      vips relational_const "$work/r.v" "$work/b.v" moreeq 40
      vips tiffsave "$work/b.v" "$work/bits.tif" --bitdepth 1
      tiffcp -c g4 -r "$h" "$work/bits.tif" "$f"
      rm -f "$work/bits.tif" ;;
    float)
      vips remainder_const "$work/xy.v" "$work/r.v" 2500
      vips remainder_const "$work/ramp.v" "$work/m.v" 2500
      vips bandjoin "$work/r.v $work/m.v" "$work/rgb.v"
      vips linear "$work/rgb.v" "$work/e.v" 0.0004 0
      vips tiffsave "$work/e.v" "$f" --compression deflate --predictor float ;;
    int16)
      vips linear "$work/ramp.v" "$work/s.v" 3 -- -30000
      vips cast "$work/s.v" "$work/c.v" short
      vips tiffsave "$work/c.v" "$f" --compression lzw ;;
    ome)
      for c in 0 1 2; do
        vips linear "$work/ramp.v" "$work/s.v" $((c + 2)) $((c * 5000))
        vips cast "$work/s.v" "$work/c.v" ushort
        vips tiffsave "$work/c.v" "$work/c$c.tif" --compression deflate
      done
      tiffcp "$work/c0.tif" "$work/c1.tif" "$work/c2.tif" "$f"
      tiffset -d 0 -s 270 "<?xml version=\"1.0\"?><OME xmlns=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\"><Image ID=\"Image:0\"><Pixels ID=\"Pixels:0\" DimensionOrder=\"XYCZT\" Type=\"uint16\" SizeX=\"$width\" SizeY=\"$h\" SizeC=\"3\" SizeZ=\"1\" SizeT=\"1\"><TiffData IFD=\"0\" PlaneCount=\"3\"/></Pixels></Image></OME>" "$f"
      rm -f "$work"/c?.tif ;;
  esac
}

# peak KIND HEIGHT: ardentile-cli's peak resident memory in KiB for that file.
peak() {
  rm -rf "$work/out"
  /usr/bin/time -f "%M" -o "$work/time.txt" "$build/ardentile-cli" "$work/$1-${width}x$2.tif" \
    -o "$work/out" --layout none >/dev/null 2>"$work/stderr.txt" ||
    { tail -n 5 "$work/stderr.txt" >&2; exit 1; }
  cat "$work/time.txt"
}

# vips's decode of a crop of KIND, brought to 8 bits by the rule; ardentile's tiles of the
# same crop: the PSNR between them.
psnr() {
  local kind=$1 f="$work/$1-${width}x$height.tif" crop=1024
  case "$kind" in
    g4) vips crop "$f" "$work/ref.v" 0 0 $crop $crop ;;
    float) vips crop "$f" "$work/c.v" 0 0 $crop $crop
      vips linear "$work/c.v" "$work/ref.v" 255 0.5 --uchar ;;
    int16) vips crop "$f" "$work/c.v" 0 0 $crop $crop
      vips linear "$work/c.v" "$work/ref.v" 0.0038910505836 128.00195 --uchar ;;
    ome) for p in 0 1 2; do vips crop "$f[page=$p]" "$work/p$p.v" 0 0 $crop $crop; done
      vips bandjoin "$work/p0.v $work/p1.v $work/p2.v" "$work/c.v"
      vips linear "$work/c.v" "$work/ref.v" 0.0038910505836 0.5 --uchar ;;
  esac
  vips copy "$work/ref.v" "$work/ref.png" --interpretation "$([ "$kind" = ome ] || [ "$kind" = float ] && echo srgb || echo b-w)"
  rm -rf "$work/out"
  "$build/ardentile-cli" "$f" -o "$work/out" --layout dzi --tile-size $crop --overlap 0 \
    --format png >/dev/null 2>&1
  local top
  local name="$kind-${width}x$height"
  top=$(ls "$work/out/${name}_files" | sort -n | tail -1)
  compare -metric PSNR "$work/out/${name}_files/$top/0_0.png" "$work/ref.png" null: 2>&1 || true
}

echo "nproc $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg); ${width} wide, heights $height and $((height * 2))" >&2
worst=0
for kind in g4 float int16 ome; do
  make_kind "$kind" "$height"
  make_kind "$kind" $((height * 2))
  a=$(peak "$kind" "$height")
  b=$(peak "$kind" $((height * 2)))
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", b / a }')
  printf '%-6s peak %6d MiB, %6d MiB at twice the height (%s); PSNR against vips %s dB\n' \
    "$kind" $((a / 1024)) $((b / 1024)) "$ratio" "$(psnr "$kind")"
  worst=$(awk -v w="$worst" -v r="$ratio" 'BEGIN { print (r > w ? r : w) }')
done
awk -v w="$worst" 'BEGIN { exit !(w <= 1.10) }' ||
  { echo "tiff-kinds: memory grew with the height (ratio $worst)" >&2; exit 1; }
