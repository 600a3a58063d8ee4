#!/usr/bin/env bash
# Runs every test of the project on a fresh Debian machine: installs what is
# missing, checks the layout of the sources, builds both 32-bit variants, and
# runs the unit, kernel, end-to-end, interoperability and Wine tests, the
# byte-for-byte comparison of the two builds, the sanitizer build, the race
# detector and a short fuzzing run.
# Every stage runs; a stage whose script is missing fails the run.
#
#   scripts/test-all.sh            # as many parallel jobs as processors
#   JOBS=4 scripts/test-all.sh     # at most 4 at a time
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
stage() { printf '\n==== %s\n' "$*"; }
run_script() {
  if [[ ! -f "$1" ]]; then
    echo "test-all: $1 is missing: this tree cannot run all its tests" >&2
    exit 1
  fi
  bash "$@"
}

stage "Installing packages"
run_script scripts/install-deps.sh

stage "Layout of the sources (.clang-format)"
git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

stage "Linux build (linux-i386)"
cmake --preset linux-i386
cmake --build --preset linux-i386 -j "$jobs"
ctest --preset linux-i386 -j "$jobs"

stage "Windows build (win32), tests under Wine"
cmake --preset win32
cmake --build --preset win32 -j "$jobs"
ctest --preset win32 -j "$jobs"

stage "Saved files identical on both builds"
run_script tests/corpus/compare_builds.sh build/linux-i386 build/win32

stage "AddressSanitizer and UndefinedBehaviorSanitizer build (linux-i386-asan)"
cmake --preset linux-i386-asan
cmake --build --preset linux-i386-asan -j "$jobs"
ctest --preset linux-i386-asan -j "$jobs"

stage "Concurrency tests under the race detector"
run_script scripts/race-check.sh build/linux-i386

stage "Fuzzing (short run)"
run_script fuzz/run_fuzzers.sh

stage "All tests passed"
