#!/usr/bin/env bash
# Makes the Debian package from this build, has lintian check it, unpacks it into a scratch
# root and tiles a sample with the unpacked command line called through its /usr/bin link:
# the program must find its viewer archives beside its real path, not beside the link.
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
  fail "cpack could not make the package"
fi
debs=("$work"/deb/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $work/deb"
deb=${debs[0]}
dpkg-deb --info "$deb"

# dpkg-shlibdeps, not a hand-typed list, names the libraries the programs link.
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libtiff libjpeg62-turbo zlib1g libqt6widgets6; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/lib/ardentile/ardentile ./usr/lib/ardentile/ardentile-cli \
  ./usr/lib/ardentile/panojs.z ./usr/lib/ardentile/openzoom.z ./usr/lib/ardentile/deepzoom.z \
  ./usr/lib/ardentile/dzi.z ./usr/lib/ardentile/iiif.z ./usr/lib/ardentile/xyz.z \
  ./usr/bin/ardentile ./usr/bin/ardentile-cli \
  ./usr/share/applications/ardentile.desktop ./usr/share/icons/hicolor/256x256/apps/ardentile.png \
  ./usr/share/man/man1/ardentile.1.gz ./usr/share/man/man1/ardentile-cli.1.gz \
  ./usr/share/doc/ardentile/copyright ./usr/share/doc/ardentile/changelog.Debian.gz; do
  grep -q " $path\( ->.*\)\?$" <<<"$contents" || fail "the package lacks $path"
done

if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error "$deb" || fail "lintian reports errors"
else
  echo "lintian is missing (make deps installs it): the package is not checked by it"
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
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
echo "The unpacked package tiles and finds its viewer archives"
