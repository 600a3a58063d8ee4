#!/usr/bin/env bash
# Runs the concurrency tests of a plain (unsanitized) Linux build under
# valgrind's DRD race detector and fails on any race it reports.
#
#   scripts/race-check.sh [build directory, default build/linux-i386]
#
# A concurrency test is a GoogleTest case whose suite or test name contains
# "Concurren" or "Thread"; every *_test and *_tests program of the build is
# searched for them. DRD rather than Helgrind: the Helgrind of valgrind 3.19
# stops with an internal assertion at the first pthread_join of a 32-bit
# program, and ThreadSanitizer has no i386 runtime. No suppression file is
# needed: the tests run clean as they are.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/linux-i386}
filter='*Concurren*:*Thread*'

if ! command -v valgrind >/dev/null; then
  echo "race-check: valgrind is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
if [[ ! -d "$build/bin" ]]; then
  echo "race-check: no programs in $build/bin: build that directory first" >&2
  exit 1
fi

checked=0
for program in "$build"/bin/*_test "$build"/bin/*_tests; do
  [[ -x "$program" ]] || continue
  listed=$("$program" --gtest_list_tests --gtest_filter="$filter")
  [[ "$listed" == *$'\n  '* ]] || continue
  echo "race-check: $(basename "$program")"
  valgrind --tool=drd --error-exitcode=3 --fair-sched=try -q \
    "$program" --gtest_filter="$filter" --gtest_brief=1
  checked=$((checked + 1))
done

if [[ $checked -eq 0 ]]; then
  echo "race-check: no concurrency test found in $build/bin" >&2
  exit 1
fi
echo "race-check: $checked program(s) free of reported races"
