#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those that are
# missing, then the dashboard's npm packages (uPlot; playwright-core for the browser tests;
# @foxglove/ws-protocol and ws for the Foxglove endpoint's tests; @mcap/core and
# @mcap/support to read recordings with a reader we did not write) when web/node_modules is
# missing or older than web/package-lock.json. Runs apt-get through sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libboost1.81-dev libboost-json1.81-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcli11-dev
  zlib1g-dev libzstd-dev
  python3 python3-websockets
  clang-format-14 clang-tidy-14
  clang-14 libclang-rt-14-dev
  chromium
  mosquitto libmosquitto-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js and npm count as present when their commands are: a Node.js from another
# source (which brings its own npm) conflicts with Debian's npm package.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)

if ((${#missing[@]})); then
  echo "Installing missing packages: ${missing[*]}"
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "error: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci rewrites node_modules from the lockfile; npm leaves node_modules/.package-lock.json
# behind, so its age says whether the install is older than the lockfile.
web_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../web" && pwd)"
installed_lock="$web_dir/node_modules/.package-lock.json"
if [[ ! -f "$installed_lock" || "$web_dir/package-lock.json" -nt "$installed_lock" ]]; then
  echo "Installing the dashboard's npm packages into web/node_modules"
  npm ci --prefix "$web_dir" --no-audit --no-fund --loglevel=error
fi
