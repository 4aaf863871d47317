#!/usr/bin/env bash
# Installs what the build, the tests and the instrument need on Debian 12.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  juce-modules-source
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev ffmpeg
  libasound2-dev libfreetype-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
  libgtest-dev libbenchmark-dev libebur128-dev
  clang libclang-rt-14-dev
  lv2-dev lilv-utils xvfb xauth x11-utils xdotool libxtst-dev
  fonts-manrope
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
