#!/usr/bin/env bash
# Runs the concurrency tests of a plain (unsanitized) Linux build under
# valgrind's DRD race detector and fails on any race it reports.
#
#   scripts/race-check.sh [build directory, default build/linux-i386]
#
# The concurrency tests are the CTest tests labelled `concurrency`
# (tests/CMakeLists.txt gives the label); each program that holds some runs
# once under DRD with exactly those of its cases. DRD rather than Helgrind:
# the Helgrind of valgrind 3.19 stops with an internal assertion at the
# first pthread_join of a 32-bit program, and ThreadSanitizer has no i386
# runtime. No suppression file is needed: the tests run clean as they are.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/linux-i386}

if ! command -v valgrind >/dev/null; then
  echo "race-check: valgrind is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
if [[ ! -f "$build/CTestTestfile.cmake" ]]; then
  echo "race-check: $build holds no CTest build: build that directory first" >&2
  exit 1
fi

# One line per program: the program, a tab, its labelled cases as one
# GoogleTest filter.
runs=$(ctest --test-dir "$build" -L '^concurrency$' --show-only=json-v1 | /usr/bin/python3 -c '
import json, sys
cases = {}
for test in json.load(sys.stdin).get("tests", []):
    command = test["command"]
    names = [arg.split("=", 1)[1] for arg in command[1:] if arg.startswith("--gtest_filter=")]
    cases.setdefault(command[0], []).extend(names)
for program, names in cases.items():
    print(program + "\t" + ":".join(names))
')

checked=0
while IFS=$'\t' read -r program filter; do
  [[ -n "$program" ]] || continue
  echo "race-check: $(basename "$program") ($(tr ':' '\n' <<<"$filter" | wc -l) tests)"
  valgrind --tool=drd --error-exitcode=3 --fair-sched=try -q \
    "$program" --gtest_filter="$filter" --gtest_brief=1
  checked=$((checked + 1))
done <<<"$runs"

if [[ $checked -eq 0 ]]; then
  echo "race-check: no test labelled concurrency in $build" >&2
  exit 1
fi
echo "race-check: $checked program(s) free of reported races"
