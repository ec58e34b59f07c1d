#!/usr/bin/env bash
# Installs the Debian packages Patchforge needs to build, run and test.
# Idempotent: does nothing but a quick check when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  clang libclang-rt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev libx11-dev libxcb1-dev libxcb-xinput-dev
  librtaudio-dev librtmidi-dev libasound2-dev
  jackd2 libjack-jackd2-dev
  sox dpf-plugins-vst
  xvfb xauth fonts-dejavu-core fonts-liberation
  # a window manager for the dialogs' placement test
  openbox
  # software OpenGL: the plug-ins' own editors draw with it on Xvfb
  libgl1-mesa-dri
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to enable real-time priority; answer without a prompt.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $sudo debconf-set-selections
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
