#!/usr/bin/env bash
# Makes the Debian packages from this build, has lintian check them, unpacks the command line's
# package alone into a scratch root and tiles a sample with it, called through its /usr/bin
# link: the program must find its viewer archives beside its real path, not beside the link,
# and must need nothing from the window's package.
#   package_test.sh BUILD_FOLDER [CPACK]
set -euo pipefail
build=$(cd "$1" && pwd)
cpack=${2:-cpack}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

for tool in dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is missing (Debian's dpkg-dev; make deps installs it)"
    exit 77
  fi
done

work="$build/tests/package"
rm -rf "$work"
mkdir -p "$work"
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack could not make the packages"
fi
package_file() {
  local found=("$work"/deb/"$1"_*.deb)
  [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] || fail "expected one $1 package in $work/deb"
  echo "${found[0]}"
}
cli_deb=$(package_file ardentile-cli)
window_deb=$(package_file ardentile)
debs=("$work"/deb/*.deb)
[ ${#debs[@]} -eq 2 ] || fail "expected exactly two packages, got: ${debs[*]}"

# dpkg-shlibdeps, not a hand-typed list, names the libraries the programs link. A server or a
# cluster node installs the command line alone: its package names no Qt, GL or X library.
cli_depends=$(dpkg-deb --field "$cli_deb" Depends)
for library in libc6 libtiff libjpeg62-turbo zlib1g libwebp; do
  [[ $cli_depends == *"$library"* ]] || fail "ardentile-cli's Depends lacks $library: $cli_depends"
done
desktop='\b(libqt|libgl1|libglx|libegl|libopengl|libx11|libxcb|libxkbcommon|libwayland)'
if grep -Eq "$desktop" <<<"$cli_depends"; then
  fail "ardentile-cli depends on desktop libraries: $cli_depends"
fi
window_depends=$(dpkg-deb --field "$window_deb" Depends)
version=$(dpkg-deb --field "$cli_deb" Version)
[[ $window_depends == *"ardentile-cli (= $version)"* ]] ||
  fail "ardentile does not depend on ardentile-cli (= $version): $window_depends"
[[ $window_depends == *libqt6widgets6* ]] || fail "ardentile's Depends lacks libqt6widgets6: $window_depends"

# has_paths DEB PATH...: each path is in the package.
has_paths() {
  local deb=$1 contents
  shift
  contents=$(dpkg-deb --contents "$deb")
  for path in "$@"; do
    grep -q " $path\( ->.*\)\?$" <<<"$contents" || fail "$(basename "$deb") lacks $path"
  done
}
has_paths "$cli_deb" ./usr/lib/ardentile/ardentile-cli ./usr/bin/ardentile-cli \
  ./usr/lib/ardentile/panojs.z ./usr/lib/ardentile/openzoom.z ./usr/lib/ardentile/deepzoom.z \
  ./usr/lib/ardentile/dzi.z ./usr/lib/ardentile/iiif.z ./usr/lib/ardentile/xyz.z \
  ./usr/share/man/man1/ardentile-cli.1.gz \
  ./usr/share/doc/ardentile-cli/copyright ./usr/share/doc/ardentile-cli/changelog.Debian.gz
has_paths "$window_deb" ./usr/lib/ardentile/ardentile ./usr/bin/ardentile \
  ./usr/share/applications/ardentile.desktop ./usr/share/icons/hicolor/256x256/apps/ardentile.png \
  ./usr/share/man/man1/ardentile.1.gz \
  ./usr/share/doc/ardentile/copyright ./usr/share/doc/ardentile/changelog.Debian.gz

# Warnings count too; the one tag left out asks for a Debian bug number that a package built
# outside Debian cannot have.
if command -v lintian >/dev/null 2>&1; then
  for deb in "$cli_deb" "$window_deb"; do
    lintian --fail-on warning --suppress-tags initial-upload-closes-no-bugs "$deb" ||
      fail "lintian reports problems in $(basename "$deb")"
  done
else
  echo "lintian is missing (make deps installs it): the packages are not checked by it"
fi

root="$work/root"
dpkg-deb -x "$cli_deb" "$root"
cli="$root/usr/bin/ardentile-cli"
[ -L "$cli" ] || fail "usr/bin/ardentile-cli is not a link"
[ "$(readlink -f "$cli")" = "$root/usr/lib/ardentile/ardentile-cli" ] ||
  fail "usr/bin/ardentile-cli points to $(readlink "$cli"), not into the package"

"$build/ardentile-sample" "$work/sample.tif" 700 500
for layout in panojs zoomify deepzoom; do
  out="$work/out-$layout"
  page=$("$cli" "$work/sample.tif" -o "$out" --layout "$layout" --quality 80) ||
    fail "the unpacked ardentile-cli failed on the $layout layout"
  [ -s "$page" ] || fail "no viewer page at '$page' for $layout"
  for file in openseadragon.min.js ardentile-viewer.js ardentile-viewer.css; do
    [ -s "$out/viewer/$file" ] || fail "$layout: viewer/$file was not unpacked from the archive"
  done
done
for layout in dzi iiif xyz; do
  out="$work/out-$layout"
  page=$("$cli" "$work/sample.tif" -o "$out" --layout "$layout") ||
    fail "the unpacked ardentile-cli failed on the $layout layout"
  [ -s "$page" ] || fail "no viewer page at '$page' for $layout"
done

# The window's package lands beside it and its program finds the same archives.
dpkg-deb -x "$window_deb" "$root"
[ "$(readlink -f "$root/usr/bin/ardentile")" = "$root/usr/lib/ardentile/ardentile" ] ||
  fail "usr/bin/ardentile points to $(readlink "$root/usr/bin/ardentile"), not into the package"
echo "The unpacked command line tiles alone and finds its viewer archives; the window lands beside it"
