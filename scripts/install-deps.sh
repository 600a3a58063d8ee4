#!/usr/bin/env bash
# Installs every Debian package the builds, tests, benchmark and fuzzers need.
# Idempotent: it returns at once when everything is already installed.
set -euo pipefail

packages=(
  cmake ninja-build g++ gcc-multilib g++-multilib googletest
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  clang libclang-rt-14-dev valgrind
  python3-pil imagemagick netpbm libstb-dev
  libbenchmark-dev:i386 libsdl2-dev:i386 libfreeimage-dev:i386 libgdk-pixbuf-2.0-dev:i386
  libstb-dev:i386 file xz-utils zip unzip pkg-config
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
