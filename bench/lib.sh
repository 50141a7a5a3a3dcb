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

# need COMMAND PACKAGE: a peer's Debian package, installed for the benchmark that calls this
# only (neither the build nor the tests use one).
need() {
  command -v "$1" >/dev/null && return
  if [ "$(id -u)" != 0 ]; then
    echo "$1 is missing: apt-get install $2 (as root)" >&2
    exit 1
  fi
  echo "installing $2 for this benchmark" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -q "$2" >/dev/null 2>&1 || { apt-get update -q >/dev/null && apt-get install -y -q "$2" >/dev/null; }
}

# shape_args USAGE DEFAULT... -- ARG...: the comparisons' command line, [--build DIR]
# [WIDTHxHEIGHT...], read into $build and $shapes (the defaults when no shape is given).
shape_args() {
  local usage=$1
  local -a defaults=()
  shift
  while [[ $1 != -- ]]; do defaults+=("$1"); shift; done
  shift
  build=build
  shapes=()
  while (($#)); do
    case "$1" in
      --build) build=$2; shift 2 ;;
      *x*) shapes+=("$1"); shift ;;
      *) echo "usage: $usage [--build DIR] [WxH...]" >&2; exit 2 ;;
    esac
  done
  ((${#shapes[@]})) || shapes=("${defaults[@]}")
}
