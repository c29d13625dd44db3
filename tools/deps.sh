#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need,
# skipping the update and install when everything is already there.
set -euo pipefail
pkgs=(build-essential cmake pkg-config libsdl2-dev zlib1g-dev libpng-dev
      console-setup-linux libgtest-dev libbenchmark-dev
      xvfb xauth x11-utils sox python3 python3-numpy python3-scipy
      octave praat python3-soundfile espeak-ng libfftw3-dev
      groff-base man-db xdotool x11-apps
      clang libclang-rt-14-dev
      libsndfile1-dev libeigen3-dev sndfile-programs ffmpeg flac locales parallel)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
