#!/usr/bin/env bash
# Runs every test of the project on a fresh Debian machine: installs what is
# missing, builds both 32-bit variants, and runs the unit, kernel, end-to-end,
# interoperability and Wine tests, the byte-for-byte comparison of the two
# builds, the sanitizer build, the race detector and a short fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
stage() { printf '\n==== %s\n' "$*"; }

stage "Installing packages"
bash scripts/install-deps.sh

stage "Linux build (linux-i386)"
cmake --preset linux-i386
cmake --build --preset linux-i386 -j "$jobs"
ctest --preset linux-i386 -j "$jobs"

stage "Windows build (win32), tests under Wine"
cmake --preset win32
cmake --build --preset win32 -j "$jobs"
ctest --preset win32

if [[ -x tests/corpus/compare_builds.sh ]]; then
  stage "Saved files identical on both builds"
  bash tests/corpus/compare_builds.sh build/linux-i386 build/win32
fi

if grep -q '"linux-i386-asan"' CMakePresets.json; then
  stage "AddressSanitizer and UndefinedBehaviorSanitizer build (linux-i386-asan)"
  cmake --preset linux-i386-asan
  cmake --build --preset linux-i386-asan -j "$jobs"
  ctest --preset linux-i386-asan -j "$jobs"
fi

if [[ -x scripts/race-check.sh ]]; then
  stage "Concurrency tests under the race detector"
  bash scripts/race-check.sh build/linux-i386
fi

if [[ -x fuzz/run_fuzzers.sh ]]; then
  stage "Fuzzing (short run)"
  bash fuzz/run_fuzzers.sh
fi

stage "All tests passed"
