#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libmpfr-dev
  libsdl2-dev libpng-dev libfreetype-dev fonts-dejavu-core
  xvfb xauth xdotool imagemagick
  # vremble-video's test: a real Slurm cluster on this machine, and ffmpeg for its video.
  slurmctld slurmd slurm-client munge ffmpeg
)
# The run command configures the same build as the tests (its folder is shared),
# so the test and benchmark libraries must be there for the configure step.
if [ "${1:-}" = "--run-only" ]; then
  packages=(build-essential cmake ninja-build pkg-config libsdl2-dev libpng-dev libfreetype-dev libmpfr-dev
            libgtest-dev libgmock-dev libbenchmark-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
