#!/usr/bin/env bash
# Installs every Debian package the builds, tests, benchmark, fuzzers and the
# layout check (clang-format) need, and fetches Debian's libspng source
# package, which flthost's builds compile (with SSE2, which Debian's i386
# library lacks; Debian ships none for mingw). Idempotent: it returns at once
# when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

# Where the builds find libspng's source (flthost/CMakeLists.txt).
spng_source=build/third-party/libspng

packages=(
  cmake ninja-build g++ gcc-multilib g++-multilib googletest
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  clang libclang-rt-14-dev valgrind
  python3-pil imagemagick netpbm libstb-dev
  libbenchmark-dev:i386 libsdl2-dev:i386 libfreeimage-dev:i386 libgdk-pixbuf-2.0-dev:i386
  libstb-dev:i386 file xz-utils zip unzip pkg-config
  zlib1g-dev:i386 libz-mingw-w64-dev dpkg-dev clang-format
)

# deb-src entries beside the machine's own deb entries: the same mirrors,
# suites and components, so that `apt-get source` reaches Debian's sources.
add_source_entries() {
  local list=/etc/apt/sources.list.d/debian.sources
  local sources=/etc/apt/sources.list.d/bmpfilter-deb-src.sources
  [[ -f $sources ]] && return 1
  if [[ -f $list ]]; then
    sed -n 's/^Types:.*\bdeb\b.*$/Types: deb-src/;/^Types:\|^URIs:\|^Suites:\|^Components:\|^Signed-By:\|^$/p' \
      "$list" > "$sources"
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > /etc/apt/sources.list.d/bmpfilter-deb-src.list
  fi
  return 0
}

# Debian's libspng source (orig tarball with Debian's changes applied) in
# $spng_source, unpacked by dpkg-source from the registry's source package.
fetch_spng_source() {
  [[ -f $spng_source/spng/spng.c ]] && return 0
  if add_source_entries || ! apt-get source --print-uris libspng >/dev/null 2>&1; then
    apt-get update -q
  fi
  local download
  download=$(mktemp -d)
  (cd "$download" && apt-get source --download-only libspng >/dev/null)
  (cd "$download" && dpkg-source --no-check -x ./libspng_*.dsc unpacked >/dev/null)
  mkdir -p "$(dirname "$spng_source")"
  rm -rf "$spng_source"
  mv "$download/unpacked" "$spng_source"
  rm -rf "$download"
}

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed"* ]] || missing+=("$p")  # two architectures repeat it
done
if [[ ${#missing[@]} -eq 0 ]]; then
  fetch_spng_source
  exit 0
fi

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
fetch_spng_source
