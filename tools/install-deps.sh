#!/usr/bin/env bash
# Installs, as root and without prompting, every Debian package and npm module
# that the build, the tests and the benchmarks need. Packages already present
# are skipped, so a second run costs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git
  qt6-base-dev libgl-dev
  libtiff-dev libtiff-tools libjpeg62-turbo-dev zlib1g-dev
  liblcms2-dev libspng-dev libexif-dev libgs-common
  imagemagick liblcms2-utils icc-profiles-free colord-data
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  clang-format clang libclang-rt-14-dev
  chromium xvfb xauth fonts-dejavu-core
  libvips-tools time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node.js may come from another source that bundles npm; only ask Debian when absent.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages (${missing[*]}); run as root" >&2
    exit 1
  fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq </dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# The viewer pages are built from the npm packages pinned in package-lock.json.
if [ -f package-lock.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund </dev/null
  fi
fi
