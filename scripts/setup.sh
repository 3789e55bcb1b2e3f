#!/usr/bin/env bash
# Installs the Debian packages Corvane needs to build, run and test. Idempotent:
# only missing packages are installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format git mold
  qtbase5-dev libqt5opengl5-dev libqt5sql5-sqlite libsqlite3-dev
  libpoco-dev libssl-dev zlib1g-dev libpng-dev libglew-dev libtinyxml-dev libogg-dev libtheora-dev libicu-dev
  ocl-icd-opencl-dev opencl-headers pocl-opencl-icd clinfo
  libgtest-dev libgmock-dev
  xvfb xauth openbox fluxbox icewm x11-utils mesa-utils libgl1-mesa-dri libegl-dev libx11-dev libxext-dev libxrandr-dev libdbus-1-dev dbus-daemon
  dbus-x11
  openssl locales
  opencv-data
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    sudo=()
  elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
  else
    echo "setup: not root and no sudo; install these packages by hand: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq || { echo "setup: apt-get update failed" >&2; exit 1; }
  "${sudo[@]}" apt-get install -y -qq "${missing[@]}" \
    || { echo "setup: apt-get install failed for: ${missing[*]}" >&2; exit 1; }
fi

# The JSON tests check number conversion under a decimal-comma locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "setup: generating the de_DE.UTF-8 locale"
  if [ "$(id -u)" -eq 0 ]; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "setup: could not generate de_DE.UTF-8" >&2
  elif command -v sudo >/dev/null 2>&1; then
    sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "setup: could not generate de_DE.UTF-8" >&2
  fi
fi
echo "setup: all packages present"
