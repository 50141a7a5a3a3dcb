# shellcheck shell=bash disable=SC2154
# Shared by the bench scripts (sourced): they set $work (the scratch folder) and $sample
# (ardentile-sample) first.

# bench_image WIDTHxHEIGHT: prints the path of the photo-like sample image of that size, made
# once and kept for later runs. Written aside, so that an interrupted run leaves no image cut
# short for the next one.
bench_image() {
  local image="$work/photo-$1.tif"
  if [ ! -f "$image" ]; then
    echo "writing $image" >&2
    "$sample" "$image.part.tif" "${1%x*}" "${1#*x}" >/dev/null
    mv "$image.part.tif" "$image"
  fi
  echo "$image"
}
