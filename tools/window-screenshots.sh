#!/usr/bin/env bash
# Starts the window on a virtual X screen, tiles a sample image in it and saves pictures of
# the idle and the finished window, of DZI, IIIF and GOOGLE jobs with their options, of the
# question that continues a stopped job (and of the About box and the raw dimensions dialog)
# in docs/.
# Needs the Debian packages xvfb and xauth.
#   tools/window-screenshots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shots=docs
# A fixed folder, so that the paths the pictures show stay the same from run to run.
work=${TMPDIR:-/tmp}/ardentile-window-shots
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target ardentile-window-shots ardentile-sample -j 2 >/dev/null
mkdir -p "$shots"
"$build/ardentile-sample" "$work/sample.tif" 3000 2000
# The fixed fonts of the window are pixel sized; the style is Qt's own, so the pictures
# look the same on every desktop.
xvfb-run -a -s "-screen 0 1024x768x24" \
  env QT_QPA_PLATFORM=xcb QT_STYLE_OVERRIDE=Fusion \
  "$build/ardentile-window-shots" "$work/sample.tif" "$shots"
