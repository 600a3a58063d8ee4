#!/usr/bin/env bash
# Builds the benchmark in the linux-i386 preset build, runs it and writes
# docs/benchmark.md:
#
#   bash bench/run_benchmark.sh
#
# The files live in a memory file system (/dev/shm) when it has room, so
# that the file system is not what is measured; otherwise in the build
# folder, where they stay in the page cache. A memory count that is not
# exactly row buffer + read buffer fails the run (exit status 1) once the
# report, which shows it, is written.
#
# The machine is shared: every program, the conversions' included, runs on
# two CPUs only (timing_cpus), and the report says which: those the script is
# started on when it is started pinned (taskset -c 12,13 bash
# bench/run_benchmark.sh), else 10 and 11. Where those CPUs do not exist, the
# run is not pinned, and the report says so.
set -euo pipefail
cd "$(dirname "$0")/.."

needed_gigabytes=4  # the large files, their saves and the small-file sets
timing_cpus=10,11
started_on=$(taskset -pc $$ | sed 's/.*: //')
if [[ $started_on != "0-$(( $(nproc --all) - 1 ))" ]]; then
  timing_cpus=$started_on
fi

bash scripts/install-deps.sh
cmake --preset linux-i386 >/dev/null
cmake --build --preset linux-i386 --target benchmarks
bin=build/linux-i386/bin

files_root=build/linux-i386
if [[ -d /dev/shm && -w /dev/shm ]] &&
   (( $(df -BG --output=avail /dev/shm | tail -1 | tr -dc '0-9') >= needed_gigabytes )); then
  files_root=/dev/shm
fi
work=$(mktemp -d "$files_root/bmpfilter-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

pinned=(taskset -c "$timing_cpus")
if ! taskset -c "$timing_cpus" true 2>/dev/null; then
  echo "run_benchmark: CPUs $timing_cpus cannot be used here; the run is not pinned" >&2
  pinned=()
  timing_cpus=""
fi

echo "Memory (bench_memory)..."
memory_ok=yes
"${pinned[@]}" "$bin/bench_memory" "$work" > "$work/memory.md" || memory_ok=no

echo "Speed (bench_speed, repetitions of all figures interleaved)..."
"${pinned[@]}" "$bin/bench_speed" "$work" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$work/speed.json" --benchmark_out_format=json > "$work/speed.txt"

/usr/bin/python3 bench/format_report.py \
  --speed "$work/speed.json" --memory "$work/memory.md" --memory-ok "$memory_ok" \
  --files-on "$(stat -f -c %T "$work") ($files_root)" --cpus "$timing_cpus" \
  --out docs/benchmark.md
echo "Wrote docs/benchmark.md"

echo "Conversions (bench/run_conversions.sh), appended to docs/benchmark.md..."
BENCH_CPUS="$timing_cpus" bash bench/run_conversions.sh >/dev/null || echo "run_benchmark: some conversion targets are not met (see docs/benchmark.md)" >&2

if [[ $memory_ok != yes ]]; then
  echo "run_benchmark: the module's load memory is not exactly row buffer + read buffer (see docs/benchmark.md)" >&2
  exit 1
fi
