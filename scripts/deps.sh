#!/usr/bin/env bash
# Installs everything the build, the local service and the tests need (Debian 12, as root).
# Safe to run again: apt-get and npm skip what is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git ca-certificates openssl
  qtbase5-dev qtmultimedia5-dev libqt5multimedia5-plugins libqt5websockets5-dev libqt5svg5-dev
  qtdeclarative5-dev libqt5sql5-sqlite libqt5x11extras5-dev qttools5-dev qt5keychain-dev
  libavformat-dev libavcodec-dev libavdevice-dev libavfilter-dev libavutil-dev libswscale-dev
  libswresample-dev ffmpeg
  libspdlog-dev libquazip1-qt5-dev libgumbo-dev zlib1g-dev libx11-dev libxtst-dev libxext-dev
  fonts-font-awesome fonts-open-sans python3-fontforge fontforge
  xvfb xserver-xephyr xauth x11-utils x11-xserver-utils xdotool trayer openbox xcompmgr pulseaudio pulseaudio-utils
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-tools
  sqlite3 libsqlite3-dev curl ninja-build mold libsecret-1-0 libimage-exiftool-perl
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
