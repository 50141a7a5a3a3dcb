#!/usr/bin/env bash
# Installs, as root and without prompting, every Debian package and npm module
# that the build, the tests and the benchmarks need. Packages already present
# are skipped, so a second run costs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git
  qt6-base-dev libgl-dev
  slurmctld slurmd slurm-client munge
  libtiff-dev libtiff-tools libjpeg62-turbo-dev zlib1g-dev
  liblcms2-dev libspng-dev libexif-dev libgs-common
  imagemagick liblcms2-utils icc-profiles-free colord-data
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  clang-format clang libclang-rt-14-dev
  chromium xvfb xauth fonts-dejavu-core
  time
  dpkg-dev file help2man lintian
  libwebp-dev libpng-dev libarchive-dev unzip nlohmann-json3-dev
  libopenjp2-7-dev libopenjp2-tools webp libvips-tools
  libheif-dev libheif-examples libavif-dev libavif-bin libopenslide-dev
  libexpat1-dev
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
  # The tests start Slurm and munge as their own processes with their own configuration; the
  # system's daemons are not wanted, and without a configuration slurmctld and slurmd would
  # fail to start. Keep the packages from starting them (a policy already in place, as in
  # containers, is left as it is).
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\ncase "$1" in munge|slurmctld|slurmd) exit 101 ;; esac\nexit 0\n' >"$policy"
    chmod 755 "$policy"
    trap 'rm -f "$policy"' EXIT
  fi
  apt-get update -qq </dev/null
  apt-get install -o DPkg::Lock::Timeout=600 -y -qq --no-install-recommends "${missing[@]}" </dev/null
  # Nor do they start at boot, where they were installed just now.
  for service in munge slurmctld slurmd; do
    case " ${missing[*]} " in *" $service "*) ;; *) continue ;; esac
    if [ -d /run/systemd/system ]; then systemctl stop "$service" >/dev/null 2>&1 || true; fi
    # Disables the init script and, where systemctl is present, the systemd unit too.
    update-rc.d "$service" disable >/dev/null 2>&1 || true
  done
fi

# The viewer pages are built from the npm packages pinned in package-lock.json.
# What was installed is recorded by the lock file's digest, not its time: a fresh checkout
# makes the lock file look newer than modules installed from the very same lock.
if [ -f package-lock.json ]; then
  lock_sum=$(sha256sum package-lock.json | cut -d' ' -f1)
  if [ ! -d node_modules ] || [ "$(cat node_modules/.ardentile-lock 2>/dev/null)" != "$lock_sum" ]; then
    npm ci --no-audit --no-fund </dev/null
    echo "$lock_sum" >node_modules/.ardentile-lock
  fi
fi
