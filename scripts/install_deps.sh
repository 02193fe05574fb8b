#!/usr/bin/env bash
# Installs what trellfit needs to build and test on Debian 12 (as root, or
# through sudo).  Packages already present are left alone.
set -euo pipefail

packages=(build-essential cmake pkg-config libgsl-dev libopenblas-dev
          libgtest-dev libgmock-dev libbenchmark-dev octave liboctave-dev)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

run_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
run_root apt-get update
run_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
