#!/usr/bin/env bash
# Makes sure what trellfit needs to build and test is installed.
#   scripts/install_deps.sh [extra Debian packages...]
# On Debian (dpkg present) the missing packages are installed with apt-get,
# through sudo when not root; when nothing is missing nothing is run and no
# root is needed.  Elsewhere it checks for the commands and headers the
# packages provide and says what to install.
set -euo pipefail

packages=(build-essential cmake pkg-config libgsl-dev libopenblas-dev
          libgtest-dev libgmock-dev libbenchmark-dev octave liboctave-dev)
packages+=("$@")

# What each package provides, for machines without dpkg: cmd:NAME is a
# command on PATH, h:FILE a header the C++ compiler finds, pc:NAME a
# pkg-config module.
provides() {
  case $1 in
    build-essential) echo "cmd:c++ cmd:cc cmd:make" ;;
    cmake) echo "cmd:cmake" ;;
    pkg-config) echo "cmd:pkg-config" ;;
    libgsl-dev) echo "pc:gsl" ;;
    libopenblas-dev) echo "pc:openblas" ;;
    libgtest-dev) echo "h:gtest/gtest.h" ;;
    libgmock-dev) echo "h:gmock/gmock.h" ;;
    libbenchmark-dev) echo "h:benchmark/benchmark.h" ;;
    octave) echo "cmd:octave" ;;
    liboctave-dev) echo "cmd:mkoctfile" ;;
    libghmm-dev) echo "h:ghmm/ghmm.h" ;;
    gnuplot-nox) echo "cmd:gnuplot" ;;
    *) echo "cmd:$1" ;;
  esac
}

present() {
  local what
  for what in $(provides "$1"); do
    case $what in
      cmd:*) command -v "${what#cmd:}" > /dev/null || return 1 ;;
      h:*) echo "#include <${what#h:}>" | c++ -E -x c++ - > /dev/null 2>&1 || return 1 ;;
      pc:*) pkg-config --exists "${what#pc:}" 2> /dev/null || return 1 ;;
    esac
  done
}

missing=()
if command -v dpkg-query > /dev/null; then
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
else
  for p in "${packages[@]}"; do
    present "$p" || missing+=("$p")
  done
fi
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get > /dev/null || ! command -v dpkg-query > /dev/null; then
  echo "missing (Debian package: what was looked for):" >&2
  for p in "${missing[@]}"; do
    echo "  $p: $(provides "$p" | sed 's/cmd:/command /g; s/pc:/pkg-config module /g; s/h:/header /g')" >&2
  done
  echo "install the equivalents with this system's package manager, then run this again" >&2
  exit 1
fi
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo > /dev/null; then
  as_root=(sudo)
else
  echo "missing: ${missing[*]}; as root: apt-get update && apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
