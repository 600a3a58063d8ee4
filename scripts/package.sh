#!/usr/bin/env bash
# Makes the two release archives from this tree:
#   build/release/bmpfilter-<version>-linux-i386.tar.gz
#   build/release/bmpfilter-<version>-win32.zip
# Each build is configured from its preset into build/release/<preset>,
# without the tests, built, and packed with cpack. Installs what is missing
# first, like the other set-up commands.
# usage: bash scripts/package.sh [OUTPUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mkdir -p "${1:-build/release}" && cd "${1:-build/release}" && pwd)
jobs=$(nproc)

bash scripts/install-deps.sh

for preset in linux-i386 win32; do
  dir=build/release/$preset
  printf '\n==== %s\n' "$preset"
  cmake --preset "$preset" -B "$dir" -DBUILD_TESTING=OFF
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && cpack -B "$out/cpack-$preset")
  mv "$out/cpack-$preset"/bmpfilter-* "$out/"
  rm -rf "$out/cpack-$preset"
done

printf '\n==== release archives\n'
ls -l "$out"/bmpfilter-*
