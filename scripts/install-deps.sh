#!/usr/bin/env bash
# Installs everything Vexlin needs to build, test and run on Debian 12.
# Idempotent: installs only the packages that are missing, with one
# apt-get update before the first install. Uses sudo when not root.
set -euo pipefail

PACKAGES=(
    build-essential cmake pkg-config
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    ffmpeg mjpegtools dvdauthor lsdvd libdvdread-dev
    hyperfine time valgrind
    libavcodec-dev libavutil-dev libswresample-dev
    libmpeg2-4-dev libjpeg62-turbo-dev
    qt6-base-dev fonts-liberation2
    xvfb xdotool openbox x11-xserver-utils x11-utils
    man-db desktop-file-utils librsvg2-bin
    dpkg-dev file lintian debootstrap
)

missing=()
for package in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    SUDO=(sudo)
fi

echo "Installing: ${missing[*]}"
"${SUDO[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
