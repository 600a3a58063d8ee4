#!/usr/bin/env bash
# Builds the fuzz targets (preset linux-i386-fuzz) and runs each one for a
# bounded time, starting from its seed corpus in fuzz/corpus/<target>/ and
# from the inputs of past findings in fuzz/regressions/<target>/, if any.
# Fails on any crash, leak, timeout, out-of-memory or sanitizer report; the
# input that caused it is left in <build>/fuzz-artifacts/.
#
#   fuzz/run_fuzzers.sh [seconds per target, default 60] [build directory]
#
# New inputs found along the way go to <build>/fuzz-corpus/<target>/, which
# later runs start from as well; the seed corpus in the tree is not changed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${2:-build/linux-i386-fuzz}
targets=(info_fuzzer load_fuzzer round_trip_fuzzer png_input_fuzzer)

# Longest input of each target: fltInfo reads 64 bytes; a load takes 11
# option bytes and the file; a round trip takes 13 option bytes and the
# bytes its rows are made of; a PNG conversion one option byte and the file.
declare -A max_len=([info_fuzzer]=256 [load_fuzzer]=16384 [round_trip_fuzzer]=4096 [png_input_fuzzer]=16384)

# Inputs that once found a fault, kept in fuzz/regressions/<target>/: every
# run starts from them too.
if [[ ! "$seconds" =~ ^[0-9]+$ || "$seconds" -eq 0 ]]; then
  echo "run_fuzzers: the time per target must be a whole number of seconds, not '$seconds'" >&2
  exit 2
fi

if [[ "$build" == build/linux-i386-fuzz ]]; then
  cmake --preset linux-i386-fuzz >/dev/null
  cmake --build --preset linux-i386-fuzz
fi

export ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=64:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
failed=()
for target in "${targets[@]}"; do
  program="$build/bin/$target"
  corpus="$build/fuzz-corpus/$target"
  log="$build/fuzz-$target.log"
  mkdir -p "$corpus"
  past=()
  [[ -d fuzz/regressions/$target ]] && past=("fuzz/regressions/$target")
  echo "run_fuzzers: $target for ${seconds}s"
  status=0
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="${max_len[$target]}" \
    -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
    "$corpus" "fuzz/corpus/$target" "${past[@]}" >"$log" 2>&1 || status=$?
  if [[ $status -ne 0 ]] || grep -qE 'ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|runtime error:|fuzz check failed' "$log"; then
    echo "run_fuzzers: $target FAILED (exit status $status); its log: $log" >&2
    grep -E 'ERROR:|runtime error:|fuzz check failed|SUMMARY|Test unit written' "$log" >&2 || tail -n 30 "$log" >&2
    failed+=("$target")
  else
    grep -E '^stat::number_of_executed_units' "$log" | sed "s/^/run_fuzzers: $target /"
  fi
done

if [[ ${#failed[@]} -ne 0 ]]; then
  echo "run_fuzzers: failed: ${failed[*]}" >&2
  exit 1
fi
echo "run_fuzzers: every target ran ${seconds}s without a finding"
