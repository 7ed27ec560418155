#!/usr/bin/env bash
# Installs the Debian packages Kelvora needs to build, run and test; only what is missing.
# Usage: scripts/setup.sh [--fuzz]   (--fuzz adds clang and its sanitizer runtimes, for scripts/fuzz.sh)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev libsdl2-image-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libimgui-dev libgtk-3-dev libass-dev libavfilter-dev
  fonts-karla
  googletest clang-format clang-tidy ccache
  ffmpeg xvfb xauth xdotool x11-utils imagemagick sox
  desktop-file-utils appstream dbus-daemon dbus-session-bus-common libglib2.0-bin
)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
