#!/usr/bin/env bash
# The conversion benchmark on its own: builds flthost and the benchmark's
# picture maker in the linux-i386 preset build, converts 5792 x 5792 and
# 16000 x 16000 pictures (photographs, smooth pictures, screens) with flthost,
# Pillow and ImageMagick, and writes its section at the end of
# docs/benchmark.md; then the batch benchmark (bench/batch_benchmark.py: many
# files at once) appends its own:
#
#   bash bench/run_conversions.sh            # BENCH_CPUS=8,9 by default; not
#                                            # pinned where those do not exist
#   bash bench/run_conversions.sh --quick    # the 5792 x 5792 photograph and
#                                            # screen once
#
# The pictures are made here, in a memory file system (/dev/shm) when it has
# room for the 16000 x 16000 steps (needed_gigabytes), else in the build
# folder; they are removed at the end. Exit status 1 when a target is not met.
set -euo pipefail
cd "$(dirname "$0")/.."

needed_gigabytes=4

bash scripts/install-deps.sh
cmake --preset linux-i386 >/dev/null
cmake --build --preset linux-i386 --target flthost flthost_peak_memory bench_conversion_picture bench_batch_pictures
bin=build/linux-i386/bin

files_root=build/linux-i386
if [[ -d /dev/shm && -w /dev/shm ]] &&
   (( $(df -BG --output=avail /dev/shm | tail -1 | tr -dc '0-9') >= needed_gigabytes )); then
  files_root=/dev/shm
fi
work=$(mktemp -d "$files_root/bmpfilter-conversions.XXXXXX")
trap 'rm -rf "$work"' EXIT

status=0
/usr/bin/python3 bench/conversion_benchmark.py --bin "$bin" --work "$work" --report docs/benchmark.md \
  --files-on "$(stat -f -c %T "$work") ($files_root)" "$@" || status=1
/usr/bin/python3 bench/batch_benchmark.py --bin "$bin" --work "$work" --report docs/benchmark.md \
  --files-on "$(stat -f -c %T "$work") ($files_root)" "$@" || status=1
exit $status
